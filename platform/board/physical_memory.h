// Physical address space of the simulated board: backed regions, each one
// contiguous block of host memory, so a mapping of any range inside a region
// is a plain pointer that device models and the deliverables share (the
// firmware sees a lock word change the moment it is written). Ranges outside
// every region are backed on first mapping by zero-filled pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access_log.h"
#include "clock.h"

namespace vexasim {

// A device model behind a range of physical memory (registers that a
// mapping reaches as plain bytes): it may refuse a mapping, and it sees every
// mapping of its range go, so it can decode what the mapping changed.
class MemoryObserver {
 public:
  virtual ~MemoryObserver() = default;
  virtual bool RefusesMap(uint64_t address, uint32_t length) = 0;
  virtual void Unmapped(uint64_t address, uint32_t length) = 0;
};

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

class PhysicalMemory {
 public:
  struct Region {
    uint64_t base;
    std::string name;
    RegionBytes bytes;
    bool persistent;  // saved with the board's non-volatile state
    // A region filled on first touch: called with the region offset and
    // length of every range about to be used (translated, mapped, read or
    // written), before the pointer is handed out.
    std::function<void(uint64_t offset, uint64_t length)> fill;
    uint64_t End() const { return base + bytes.size(); }
    // Order of adding: where regions overlap, the one added first answers.
    uint64_t sequence = 0;
  };

  PhysicalMemory(AccessLog& log, VirtualClock& clock) : log_(log), clock_(clock) {}

  // Adds a backed region; regions must not overlap.
  Region& AddRegion(uint64_t base, uint64_t size, std::string name, bool persistent = false);
  // A region whose bytes the owner fills on first touch through `fill`
  // (they are not zeroed here).
  Region& AddLazyRegion(uint64_t base, uint64_t size, std::string name, bool persistent,
                        std::function<void(uint64_t offset, uint64_t length)> fill);
  Region* FindRegion(const std::string& name);
  const std::vector<std::unique_ptr<Region>>& Regions() const { return regions_; }

  // Host pointer to `length` contiguous bytes at `address`, or null when the
  // range is not inside one region. Device models use this directly.
  uint8_t* Translate(uint64_t address, uint64_t length);
  bool Read(uint64_t address, void* out, uint64_t length);
  bool Write(uint64_t address, const void* data, uint64_t length);
  uint32_t Read32(uint64_t address);
  void Write32(uint64_t address, uint32_t value);

  // The driver's view: mappings with handles, contiguous allocations.
  void* Map(uint64_t address, uint32_t length, uintptr_t* handle);
  bool Unmap(uintptr_t handle, void* linear);
  uint64_t Allocate(uint32_t length, uintptr_t* reference);
  bool Free(uintptr_t reference);

  size_t LiveMappings() const { return mappings_.size(); }
  size_t LiveAllocations() const { return allocations_.size(); }
  size_t PeakMappings() const { return peak_mappings_; }

  // Observers are told about mappings that overlap [first, last].
  void Observe(uint64_t first, uint64_t last, MemoryObserver* observer) {
    observers_.push_back({first, last, observer});
  }

  // Fault injection: a mapping or an allocation for which the predicate
  // answers true fails (null / 0).
  std::function<bool(uint64_t address, uint32_t length)> fail_map;
  std::function<bool(uint32_t length)> fail_alloc;

  // Largest range backed on demand by a single mapping; larger mappings of
  // unbacked memory fail, like an address the driver cannot map.
  static constexpr uint64_t kMaxOnDemandBytes = 64ull << 20;
  // Where contiguous allocations come from.
  static constexpr uint64_t kAllocationBase = 0x7A000000ull;
  static constexpr uint64_t kAllocationLimit = 0x7E000000ull;

 private:
  struct Mapping {
    uint64_t address;
    uint32_t length;
    void* linear;
  };
  struct Allocation {
    uint64_t address;
    uint32_t length;
  };

  Region* RegionFor(uint64_t address, uint64_t length);
  Region& Index(std::unique_ptr<Region> region);
  struct Observed {
    uint64_t first, last;
    MemoryObserver* observer;
    bool Overlaps(uint64_t address, uint64_t length) const {
      return address <= last && first < address + length;
    }
  };
  std::vector<Observed> observers_;

  AccessLog& log_;
  VirtualClock& clock_;
  std::vector<std::unique_ptr<Region>> regions_;
  // The lookup on every access: the regions that overlap no other indexed
  // one, by base address, and the few others (a register window the chipset
  // decodes inside the flash range, say) in the order they were added. An
  // address belongs to the first added of the regions holding it.
  std::map<uint64_t, Region*> by_base_;
  std::vector<Region*> overlapping_;
  uint64_t next_sequence_ = 0;
  std::map<uintptr_t, Mapping> mappings_;
  std::map<uintptr_t, Allocation> allocations_;
  uintptr_t next_handle_ = 0x1000;
  uint64_t next_allocation_ = kAllocationBase;
  size_t peak_mappings_ = 0;
};

}  // namespace vexasim
