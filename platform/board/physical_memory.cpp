#include "physical_memory.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(__linux__)
#include <sys/mman.h>

#include <mutex>
#endif

namespace vexasim {

namespace {
constexpr uint64_t kPage = 0x1000;
[[maybe_unused]] constexpr uintptr_t kLargePage = 0x200000;
// `n` rounded up to whole pages.
constexpr uint64_t WholePages(uint64_t n) {
  return (n + kPage - 1) & ~(kPage - 1);
}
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
    const size_t align = inner >= kLargePage ? kLargePage : kPage;
    const size_t bytes = inner + align + 2 * kPage;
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
      const uintptr_t at = (reinterpret_cast<uintptr_t>(m) + kPage + align - 1) & ~(align - 1);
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

void* PhysicalMemory::Map(uint64_t address, uint32_t length, uintptr_t* handle) {
  const uint64_t now = clock_.NowMs();
  bool refused = false;
  for (const Observed& o : observers_)
    if (o.Overlaps(address, length) && o.observer->RefusesMap(address, length)) refused = true;
  if (length == 0 || refused || (fail_map && fail_map(address, length))) {
    log_.Record(AccessKind::kMapFailed, address, length, 0, now);
    return nullptr;
  }
  uint8_t* p = Translate(address, length);
  if (p == nullptr) {
    // Unbacked memory: back the whole pages it covers, unless they touch an
    // existing region (the range then spans regions and cannot be contiguous).
    const uint64_t first = address & ~(kPage - 1);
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
  if (length == 0 || (fail_alloc && fail_alloc(length)) ||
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
