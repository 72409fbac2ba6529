// Host memory for the simulated board's regions: blocks of the host's pages,
// kept for reuse between boards, and large-page advice for big blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexasim {

// The page of the board's physical memory, and of the host's.
constexpr uint64_t kPageBytes = 0x1000;
// `n` rounded up to whole pages.
constexpr uint64_t WholePages(uint64_t n) {
  return (n + kPageBytes - 1) & ~(kPageBytes - 1);
}

// Asks the host to back [p, p + size) with large pages where it can: a block
// of many megabytes that is about to be filled (a capsule, a flash image, the
// buffers the update library allocates) then costs a page fault per 2 MiB
// instead of one per 4 KiB. Only a hint: no-op for small blocks and on hosts
// without it; the allocator keeps owning the block.
void AdviseLargePages(void* p, size_t size);
// Room for `size` bytes in an empty `v`, advised as above: assign() or
// insert() up to that size then fill it in place.
inline void ReserveLargePages(std::vector<uint8_t>& v, size_t size) {
  v.reserve(size);
  AdviseLargePages(v.data(), v.capacity());
}

// A region's bytes: one contiguous block. assign() fills it; resize() leaves
// the bytes as the allocator gave them, so a large region's pages are only
// made resident by the host when they are first written. Blocks of 64 KiB and
// more come straight from the host's pages where it has them, between two
// inaccessible pages (a run past either end faults at once): they start zero,
// cost nothing until touched and, from 2 MiB, are advised onto large pages.
// Such a block, given back, is kept a while for the next one of its size,
// which then starts with the bytes the last one left (assign() still fills
// it).
class RegionBytes {
 public:
  RegionBytes() = default;
  RegionBytes(const RegionBytes&) = delete;
  RegionBytes& operator=(const RegionBytes&) = delete;
  ~RegionBytes() { Release(); }

  void assign(size_t size, uint8_t value);
  void resize(size_t size);
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }

 private:
  // Whether the block came fresh from the host's pages (zero-filled).
  bool Allocate(size_t size);
  void Release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;  // the host pages around data_, or null
  size_t mapping_bytes_ = 0;
};

}  // namespace vexasim
