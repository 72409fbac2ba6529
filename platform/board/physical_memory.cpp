#include "physical_memory.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vexasim {

PhysicalMemory::PhysicalMemory(AccessLog& log, VirtualClock& clock) : log_(log), clock_(clock) {
  faults_.Declare("memory");
}

PhysicalMemory::Region& PhysicalMemory::AddRegion(uint64_t base, uint64_t size, std::string name,
                                                  bool persistent) {
  auto region = std::make_unique<Region>();
  region->base = base;
  region->name = std::move(name);
  region->bytes.assign(size, 0);
  region->persistent = persistent;
  return Index(std::move(region));
}

PhysicalMemory::Region& PhysicalMemory::AddLazyRegion(
    uint64_t base, uint64_t size, std::string name, bool persistent,
    std::function<void(uint64_t offset, uint64_t length)> fill) {
  auto region = std::make_unique<Region>();
  region->base = base;
  region->name = std::move(name);
  region->bytes.resize(size);  // not zeroed: the owner fills what is touched
  region->persistent = persistent;
  region->fill = std::move(fill);
  return Index(std::move(region));
}

PhysicalMemory::Region& PhysicalMemory::Index(std::unique_ptr<Region> region) {
  Region& r = *region;
  r.sequence = next_sequence_++;
  if (r.bytes.size() != 0) {  // an empty region holds no address
    auto next = by_base_.lower_bound(r.base);
    const bool overlaps = (next != by_base_.end() && next->second->base < r.End()) ||
                          (next != by_base_.begin() && std::prev(next)->second->End() > r.base);
    if (overlaps)
      overlapping_.push_back(&r);
    else
      by_base_[r.base] = &r;
  }
  regions_.push_back(std::move(region));
  return r;
}

PhysicalMemory::Region* PhysicalMemory::FindRegion(const std::string& name) {
  for (auto& r : regions_)
    if (r->name == name) return r.get();
  return nullptr;
}

PhysicalMemory::Region* PhysicalMemory::RegionFor(uint64_t address, uint64_t length) {
  // The indexed regions do not overlap: at most one of them holds the address.
  Region* r = nullptr;
  auto after = by_base_.upper_bound(address);
  if (after != by_base_.begin() && address < std::prev(after)->second->End())
    r = std::prev(after)->second;
  for (Region* o : overlapping_) {
    if (r != nullptr && o->sequence > r->sequence) break;  // added in order
    if (address >= o->base && address < o->End()) {
      r = o;
      break;
    }
  }
  if (r == nullptr) return nullptr;
  return (length <= r->End() - address) ? r : nullptr;
}

uint8_t* PhysicalMemory::Translate(uint64_t address, uint64_t length) {
  Region* r = RegionFor(address, length == 0 ? 1 : length);
  if (r == nullptr) return nullptr;
  if (r->fill) r->fill(address - r->base, length == 0 ? 1 : length);
  return r->bytes.data() + (address - r->base);
}

bool PhysicalMemory::Read(uint64_t address, void* out, uint64_t length) {
  uint8_t* p = Translate(address, length);
  if (p == nullptr) return false;
  std::memcpy(out, p, length);
  return true;
}

bool PhysicalMemory::Write(uint64_t address, const void* data, uint64_t length) {
  uint8_t* p = Translate(address, length);
  if (p == nullptr) return false;
  std::memcpy(p, data, length);
  return true;
}

uint32_t PhysicalMemory::Read32(uint64_t address) {
  uint32_t v = 0;
  Read(address, &v, 4);
  return v;
}

void PhysicalMemory::Write32(uint64_t address, uint32_t value) {
  Write(address, &value, 4);
}

const PhysicalMemory::FaultCounts& PhysicalMemory::Counted() const {
  if (counts_.changes != faults_.Changes())
    counts_ = {.changes = faults_.Changes(), .page_mappings = {}};
  return counts_;
}

bool PhysicalMemory::CountedMappingFails(uint64_t address, uint32_t length) {
  Counted();
  bool fails = faults_.Lists("failed_mappings", ++counts_.mappings);
  for (const auto& [page, nth] : faults_.Entries("failed_page_mappings")) {
    const uint64_t first = page & ~(kPageBytes - 1);
    if (address < first + kPageBytes && first < address + length &&
        ++counts_.page_mappings[first] == nth)
      fails = true;
  }
  return fails;
}

bool PhysicalMemory::CountedAllocationFails() {
  Counted();
  return faults_.Lists("failed_allocations", ++counts_.allocations);
}

void* PhysicalMemory::Map(uint64_t address, uint32_t length, uintptr_t* handle) {
  const uint64_t now = clock_.NowMs();
  bool refused = false;
  for (const Observed& o : observers_)
    if (o.Overlaps(address, length) && o.observer->RefusesMap(address, length)) refused = true;
  if (length == 0 || refused || faults_.Unmappable(address, length) ||
      CountedMappingFails(address, length)) {
    log_.Record(AccessKind::kMapFailed, address, length, 0, now);
    return nullptr;
  }
  uint8_t* p = Translate(address, length);
  if (p == nullptr) {
    // Unbacked memory: back the whole pages it covers, unless they touch an
    // existing region (the range then spans regions and cannot be contiguous).
    const uint64_t first = address & ~(kPageBytes - 1);
    const uint64_t last = WholePages(address + length);
    bool clash = last - first > kMaxOnDemandBytes || last > (1ull << 40);
    for (auto& r : regions_)
      if (first < r->End() && r->base < last) clash = true;
    if (clash) {
      log_.Record(AccessKind::kMapFailed, address, length, 0, now);
      return nullptr;
    }
    Region& r = AddRegion(first, last - first, "ram");
    p = r.bytes.data() + (address - first);
  }
  const uintptr_t h = next_handle_++;
  mappings_[h] = {address, length, p};
  if (mappings_.size() > peak_mappings_) peak_mappings_ = mappings_.size();
  if (handle != nullptr) *handle = h;
  log_.Record(AccessKind::kMap, address, length, 0, now);
  return p;
}

bool PhysicalMemory::Unmap(uintptr_t handle, void* linear) {
  auto it = mappings_.find(handle);
  if (it == mappings_.end() || it->second.linear != linear) {
    log_.Record(AccessKind::kUnmap, 0, handle, 0, clock_.NowMs());
    return false;
  }
  const Mapping gone = it->second;
  log_.Record(AccessKind::kUnmap, gone.address, gone.length, 0, clock_.NowMs());
  mappings_.erase(it);
  for (const Observed& o : observers_)
    if (o.Overlaps(gone.address, gone.length)) o.observer->Unmapped(gone.address, gone.length);
  return true;
}

uint64_t PhysicalMemory::Allocate(uint32_t length, uintptr_t* reference) {
  const uint64_t size = WholePages(length);
  bool refused = false;
  for (uint64_t bytes : faults_.Numbers("refused_allocations"))
    refused = refused || bytes == length;
  if (length == 0 || refused || CountedAllocationFails() ||
      next_allocation_ + size > kAllocationLimit) {
    log_.Record(AccessKind::kAllocFailed, 0, length, 0, clock_.NowMs());
    return 0;
  }
  const uint64_t address = next_allocation_;
  next_allocation_ += size;
  AddRegion(address, size, "allocation");
  const uintptr_t ref = next_handle_++;
  allocations_[ref] = {address, length};
  if (reference != nullptr) *reference = ref;
  log_.Record(AccessKind::kAlloc, address, length, 0, clock_.NowMs());
  return address;
}

bool PhysicalMemory::Free(uintptr_t reference) {
  auto it = allocations_.find(reference);
  if (it == allocations_.end()) {
    log_.Record(AccessKind::kFree, 0, reference, 0, clock_.NowMs());
    return false;
  }
  const uint64_t address = it->second.address;
  log_.Record(AccessKind::kFree, address, it->second.length, 0, clock_.NowMs());
  allocations_.erase(it);
  // Give the block back, unless a mapping still points into it.
  bool mapped = false;
  for (const auto& m : mappings_) {
    Region* r = RegionFor(m.second.address, 1);
    if (r != nullptr && r->base == address) mapped = true;
  }
  if (!mapped) {
    for (auto r = regions_.begin(); r != regions_.end(); ++r) {
      if ((*r)->base == address && (*r)->name == "allocation") {
        auto indexed = by_base_.find(address);
        if (indexed != by_base_.end() && indexed->second == r->get()) by_base_.erase(indexed);
        overlapping_.erase(std::remove(overlapping_.begin(), overlapping_.end(), r->get()),
                           overlapping_.end());
        regions_.erase(r);
        break;
      }
    }
  }
  if (allocations_.empty() && !mapped) next_allocation_ = kAllocationBase;
  return true;
}

}  // namespace vexasim
