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
#include "faults.h"
#include "host_pages.h"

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

  PhysicalMemory(AccessLog& log, VirtualClock& clock);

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

  // The fault knobs of physical memory (section "memory" of the board
  // description): "unmappable_pages", pages no mapping may touch;
  // "refused_allocations", sizes in bytes no contiguous allocation gets; and
  // faults that depend on the order of accesses, counted from when the knobs
  // were last changed: "failed_mappings" and "failed_allocations" (the nth
  // mapping or allocation, from 1) and "failed_page_mappings" (per page,
  // given by an address in it, the nth mapping that touches it).
  Faults& MemoryFaults() { return faults_; }
  const Faults& MemoryFaults() const { return faults_; }
  // The mappings and allocations counted for those knobs: each one tried
  // since the knobs were last changed that nothing else refused first.
  uint64_t MappingsCounted() const { return Counted().mappings; }
  uint64_t AllocationsCounted() const { return Counted().allocations; }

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
  // Counts of the order-dependent knobs, restarted when the knobs change.
  struct FaultCounts {
    uint64_t changes = 0;
    uint64_t mappings = 0;
    uint64_t allocations = 0;
    std::map<uint64_t, uint64_t> page_mappings;  // by page base
  };
  const FaultCounts& Counted() const;
  // Counts a mapping (allocation) and tells whether the knobs fail it.
  bool CountedMappingFails(uint64_t address, uint32_t length);
  bool CountedAllocationFails();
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
  Faults faults_;
  mutable FaultCounts counts_;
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
