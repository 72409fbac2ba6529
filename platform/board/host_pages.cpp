#include "host_pages.h"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>

#include <mutex>
#endif

namespace vexasim {

namespace {
[[maybe_unused]] constexpr uintptr_t kLargePage = 0x200000;
}  // namespace

void AdviseLargePages(void* p, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only the whole large pages inside the block; its edges keep small pages.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kLargePage - 1);
  if (p != nullptr && end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

#if defined(__linux__)
namespace {

// Host blocks given back by regions, kept mapped (inaccessible) for the next
// region of the same size: a test program or a fault matrix builds a board,
// a 32 MiB flash and a 32 MiB capsule buffer per case, and pages the process
// already holds cost nothing, where fresh ones are faulted in and zeroed by
// the host each time (on a virtual machine, by its host too). Bounded, so a
// long run keeps at most a couple of boards' worth.
class BlockCache {
 public:
  struct Block {
    void* mapping;
    size_t bytes;
    uint8_t* inside;
    size_t inner;
  };

  bool Take(size_t bytes, Block* block) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < count_; ++i) {
      if (blocks_[i].bytes != bytes) continue;
      *block = blocks_[i];
      blocks_[i] = blocks_[--count_];
      held_ -= bytes;
      return true;
    }
    return false;
  }

  // False when the cache is full: the caller unmaps the block.
  bool Keep(const Block& block) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (count_ == kBlocks || held_ + block.bytes > kMaxBytes) return false;
    // A stale pointer into a given-back block faults, as after an unmap.
    if (mprotect(block.inside, block.inner, PROT_NONE) != 0) return false;
    blocks_[count_++] = block;
    held_ += block.bytes;
    return true;
  }

 private:
  static constexpr size_t kBlocks = 16;
  static constexpr size_t kMaxBytes = size_t{192} << 20;
  std::mutex mutex_;
  Block blocks_[kBlocks] = {};
  size_t count_ = 0;
  size_t held_ = 0;
};

BlockCache& Cache() {
  static BlockCache* cache = new BlockCache;  // outlives every static board
  return *cache;
}

}  // namespace
#endif

void RegionBytes::assign(size_t size, uint8_t value) {
  if (!Allocate(size) || value != 0) std::memset(data_, value, size_);
}

void RegionBytes::resize(size_t size) {
  Allocate(size);
}

bool RegionBytes::Allocate(size_t size) {
  Release();
  size_ = size;
#if defined(__linux__)
  constexpr size_t kMappedBlock = 0x10000;
  if (size >= kMappedBlock) {
    // A guard page each side, and room for a block of large pages to start
    // on a large-page boundary.
    const size_t inner = static_cast<size_t>(WholePages(size));
    const size_t align = inner >= kLargePage ? kLargePage : kPageBytes;
    const size_t bytes = inner + align + 2 * kPageBytes;
    BlockCache::Block kept;
    if (Cache().Take(bytes, &kept)) {
      if (mprotect(kept.inside, inner, PROT_READ | PROT_WRITE) == 0) {
        data_ = kept.inside;
        mapping_ = kept.mapping;
        mapping_bytes_ = bytes;
        return false;  // the last region's bytes
      }
      munmap(kept.mapping, kept.bytes);
    }
    void* m = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m != MAP_FAILED) {
      const uintptr_t at = (reinterpret_cast<uintptr_t>(m) + kPageBytes + align - 1) & ~(align - 1);
      uint8_t* inside = reinterpret_cast<uint8_t*>(at);
      if (mprotect(inside, inner, PROT_READ | PROT_WRITE) == 0) {
        AdviseLargePages(inside, inner);
        data_ = inside;
        mapping_ = m;
        mapping_bytes_ = bytes;
        return true;
      }
      munmap(m, bytes);
    }
  }
#endif
  data_ = new uint8_t[size];
  return false;
}

void RegionBytes::Release() {
#if defined(__linux__)
  if (mapping_ != nullptr) {
    const size_t inner = static_cast<size_t>(WholePages(size_));
    if (!Cache().Keep({mapping_, mapping_bytes_, data_, inner})) munmap(mapping_, mapping_bytes_);
  }
#endif
  if (mapping_ == nullptr) delete[] data_;
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  mapping_bytes_ = 0;
}

}  // namespace vexasim
