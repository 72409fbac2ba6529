#include "verify.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "board/board.h"
#include "board/physical_memory.h"
#include "common/update_library.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "hwaccess/bytes.h"

namespace flashtool {

namespace {

constexpr uint32_t kImageBytes = vexasim::kFlashImageSize;
constexpr uint32_t kCompareBlock = 0x1000;

// The regions an update rewrites, as the update library walks them.
using PlanRegion = vexasim::UpdateRegion;
constexpr const auto& kPlan = vexasim::kUpdatePlan;
constexpr PlanRegion kOutsidePlan = {"outside the plan", {0, kImageBytes}};

// The region of the plan a block belongs to in a run with `flags`.
const PlanRegion& RegionOf(uint32_t offset, uint32_t flags) {
  const bool wholeRecordArea = (flags & kFlagWriteRecordArea) != 0;
  for (const PlanRegion& r : kPlan) {
    if (offset < r.area.offset || offset - r.area.offset >= r.area.length) continue;
    if (std::strcmp(r.name, wholeRecordArea ? "R10" : "R9") == 0) continue;
    return r;
  }
  return kOutsidePlan;
}

constexpr uint8_t kBsaTag[4] = {'B', 'S', 'A', '_'};
constexpr uint32_t kBsaHeaderBytes = 8;  // tag, payload length
constexpr uint32_t kStoreHeaderBytes = 8;
constexpr uint32_t kRecordHeaderBytes = 8;  // tag, data length
constexpr uint32_t kEndOfRecords = 0xFFFFFFFFu;
constexpr uint32_t kSicfTag = 0x46434953u;  // "SICF"

// The first "BSA_" record whose header lies inside the area, or -1.
int64_t FindBsa(const uint8_t* area) {
  for (uint32_t i = 0; i + kBsaHeaderBytes <= kBsaArea.length; ++i)
    if (std::memcmp(area + i, kBsaTag, 4) == 0) return i;
  return -1;
}

// Calls `visit(tag, offset, whole)` for each record of a store, `whole` being
// its header and padded data, up to the end tag, the end of the area or a
// record that would run past it; `visit` returns false to stop.
template <typename Visit>
void WalkRecords(const uint8_t* store, Visit visit) {
  uint64_t at = kStoreHeaderBytes;
  while (at + kRecordHeaderBytes <= kRecordStoreArea.length) {
    const uint32_t tag = vexa::LoadLe32(store + at);
    if (tag == kEndOfRecords) return;
    const uint64_t whole =
        kRecordHeaderBytes + ((uint64_t{vexa::LoadLe32(store + at + 4)} + 3) & ~3ull);
    if (at + whole > kRecordStoreArea.length) return;
    if (!visit(tag, static_cast<uint32_t>(at), static_cast<uint32_t>(whole))) return;
    at += whole;
  }
}

// The installed BSA_ payload over the image's, when both records have one of
// the same length inside their areas.
void CarryBsa(uint8_t* imageArea, const uint8_t* installedArea) {
  const int64_t installed = FindBsa(installedArea), incoming = FindBsa(imageArea);
  if (installed < 0 || incoming < 0) return;
  const uint64_t length = vexa::LoadLe32(installedArea + installed + 4);
  if (length != vexa::LoadLe32(imageArea + incoming + 4)) return;
  const uint64_t room = kBsaArea.length - kBsaHeaderBytes;
  if (static_cast<uint64_t>(installed) + length > room ||
      static_cast<uint64_t>(incoming) + length > room)
    return;
  std::memcpy(imageArea + incoming + kBsaHeaderBytes, installedArea + installed + kBsaHeaderBytes,
              static_cast<size_t>(length));
}

// The store an update writes: the installed header and records without the
// SICF one, then the image's SICF record, the rest erased. The image's store
// stays when it has no SICF record (the update then leaves the store alone).
void MergeStore(uint8_t* imageStore, const uint8_t* installedStore) {
  uint32_t sicfAt = 0, sicfBytes = 0;
  WalkRecords(imageStore, [&](uint32_t tag, uint32_t at, uint32_t whole) {
    if (tag != kSicfTag) return true;
    sicfAt = at;
    sicfBytes = whole;
    return false;
  });
  if (sicfBytes == 0) return;
  std::vector<uint8_t> merged(kRecordStoreArea.length, 0xFF);
  std::memcpy(merged.data(), installedStore, kStoreHeaderBytes);
  uint32_t used = kStoreHeaderBytes;
  bool room = true;
  WalkRecords(installedStore, [&](uint32_t tag, uint32_t at, uint32_t whole) {
    if (tag == kSicfTag) return true;
    if (used + whole > merged.size()) {
      room = false;
      return false;
    }
    std::memcpy(merged.data() + used, installedStore + at, whole);
    used += whole;
    return true;
  });
  if (room && used + sicfBytes <= merged.size())
    std::memcpy(merged.data() + used, imageStore + sicfAt, sicfBytes);
  std::memcpy(imageStore, merged.data(), merged.size());
}

}  // namespace

InstalledKept TakeInstalledKept(const uint8_t* flash) {
  InstalledKept kept;
  kept.bsa_area.assign(flash + kBsaArea.offset, flash + kBsaArea.offset + kBsaArea.length);
  kept.record_store.assign(flash + kRecordStoreArea.offset,
                           flash + kRecordStoreArea.offset + kRecordStoreArea.length);
  return kept;
}

std::vector<uint8_t> ExpectedAfterUpdate(const uint8_t* image, const InstalledKept& installed,
                                         uint32_t flags) {
  std::vector<uint8_t> expected;
  vexasim::ReserveLargePages(expected, kImageBytes);
  expected.assign(image, image + kImageBytes);
  if ((flags & kFlagReplaceBsa) == 0)
    CarryBsa(expected.data() + kBsaArea.offset, installed.bsa_area.data());
  if ((flags & kFlagWriteRecordArea) == 0)
    MergeStore(expected.data() + kRecordStoreArea.offset, installed.record_store.data());
  return expected;
}

WriteComparison CompareWritten(const uint8_t* flash, const uint8_t* expected,
                               const std::vector<bool>& touched, uint32_t flags) {
  WriteComparison result;
  const PlanRegion* current = nullptr;
  RegionCheck* entry = nullptr;
  for (uint32_t block = 0; block < touched.size(); ++block) {
    if (!touched[block]) continue;
    const uint32_t at = block * kCompareBlock;
    const PlanRegion& region = RegionOf(at, flags);
    if (&region != current) {
      // Blocks come in flash order; a region met again (outside the plan)
      // continues its entry.
      current = &region;
      entry = nullptr;
      for (RegionCheck& r : result.regions)
        if (r.region == region.name) entry = &r;
      if (entry == nullptr) {
        result.regions.push_back({region.name, region.area.offset, 0, true, 0, 0});
        entry = &result.regions.back();
      }
    }
    entry->bytes += kCompareBlock;
    result.bytes_compared += kCompareBlock;
    if (std::memcmp(flash + at, expected + at, kCompareBlock) == 0) continue;
    int64_t differing = 0;
    uint32_t first = 0;
    for (uint32_t i = 0; i < kCompareBlock; ++i) {
      if (flash[at + i] == expected[at + i]) continue;
      if (differing++ == 0) first = at + i;
    }
    result.match = false;
    if (entry->match) {
      entry->match = false;
      entry->first_difference = first;
    }
    entry->bytes_differing += differing;
  }
  return result;
}

Verification VerifyWritten(vexasim::UpdateLibrary& lib, const std::vector<uint8_t>& expected,
                           const std::vector<bool>& touched, uint32_t flags) {
  Verification verify;
  // Not zeroed: a refused read-back leaves the buffer's pages untouched.
  std::unique_ptr<uint8_t[]> readBack(new uint8_t[kImageBytes]);
  uint32_t size = kImageBytes;
  const uint32_t got = lib.get_image(readBack.get(), &size);
  verify.read_back = StageResult{got, lib.message};
  const uint8_t* flash = nullptr;
  if (got == 0 && size == kImageBytes) {
    verify.method = "library read-back";
    flash = readBack.get();
  } else {
    readBack.reset();
    const auto* chip = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
    if (chip == nullptr) {
      verify.method = "none";
      return verify;
    }
    verify.method = "flash chip";
    flash = chip->Contents();
  }
  verify.compared = CompareWritten(flash, expected.data(), touched, flags);
  return verify;
}

std::string Mismatch(const Verification& verify) {
  if (verify.compared)
    for (const RegionCheck& r : verify.compared->regions) {
      if (r.match) continue;
      return "the flash does not hold what was written: " + r.region + " differs from offset " +
             Hex(r.first_difference) + " (" + ByteCount(r.bytes_differing) + ", read from the " +
             verify.method + ")";
    }
  return "the flash does not hold what was written";
}

}  // namespace flashtool
