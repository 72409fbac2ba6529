// A host buffer placed against an inaccessible page, so that an item reading
// or writing one byte past the size it was given faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vexatest {

// `bytes` bytes, each `fill`, whose last one is followed by a page the
// process cannot touch.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t bytes, uint8_t fill = 0) : bytes_(bytes) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + page_, page_, PROT_NONE);
    std::memset(data(), fill, bytes_);
  }
  ~GuardedBuffer() { munmap(base_, 2 * page_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return base_ + page_ - bytes_; }
  uint32_t size() const { return static_cast<uint32_t>(bytes_); }
  // Copies as many of `words` as fit.
  void PutWords(const std::vector<uint32_t>& words) {
    std::memcpy(data(), words.data(), std::min(bytes_, words.size() * 4));
  }
  uint32_t Word(size_t i) {
    uint32_t w = 0;
    std::memcpy(&w, data() + 4 * i, 4);
    return w;
  }

 private:
  size_t bytes_;
  size_t page_;
  uint8_t* base_;
};

}  // namespace vexatest
