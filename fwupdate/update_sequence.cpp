#include "update_sequence.h"

#include <string.h>

#include "flash_access.h"
#include "vexa/fwux.h"
#include "hwaccess/bytes.h"
#include "hwaccess/trace.h"
#include "run_state.h"

namespace fwux {

namespace {

// Which run flags let a region of the plan be rewritten.
enum class Rule {
  kFullOnly,  // FLAG_PARTIAL clear, image differs
  kNvStore,   // FLAG_PARTIAL clear or FLAG_CLEAR_NV set; no comparison
  kBsa,       // FLAG_PARTIAL clear or FLAG_REPLACE_BSA set, image differs
};

struct PlannedRegion {
  const char* name;
  FlashRegion area;
  FlashRegion secondHalf;  // R6 only: rewritten after the first
  Rule rule;
  uint8_t postCode;
  uint8_t secondPostCode;
};

// The region plan, in walk order. R1..R8 keep a block count each.
constexpr PlannedRegion kRegionPlan[kPlannedRegions] = {
    // name  flash offset, length     second half        rule            POST codes
    {"R1", {0x1F00000, 0x100000}, {0, 0}, Rule::kFullOnly, 0xF1, 0},
    {"R2", {0x1D90000, 0x170000}, {0, 0}, Rule::kFullOnly, 0xF2, 0},
    {"R3", {0x1CD0000, 0x0C0000}, {0, 0}, Rule::kFullOnly, 0xF3, 0},
    {"R4", {0x1090000, 0x200000}, {0, 0}, Rule::kFullOnly, 0xF4, 0},
    {"R5", {0x1CC0000, 0x010000}, {0, 0}, Rule::kFullOnly, 0xF5, 0},
    {"R6", {0x1030000, 0x030000}, {0x1000000, 0x30000}, Rule::kNvStore, 0xF6, 0xF7},
    {"R7", {0x1290000, 0x040000}, {0, 0}, Rule::kBsa, 0xF9, 0},
    {"R8", {0x12D0000, 0x9F0000}, {0, 0}, Rule::kFullOnly, 0xF8, 0},
};
constexpr uint8_t kPostRecordArea = 0xFA;   // R9
constexpr uint8_t kPostRecordStore = 0xFE;  // R10
constexpr uint8_t kPostSequenceStart = 0xF0;
constexpr uint8_t kPostSequenceEnd = 0xFF;
constexpr uint8_t kCmosWalkRunning = 0x5A;

// The NV store is erased whole before the walk of a full update.
constexpr FlashRegion kEarlyErase[] = {{0x1000000, 0x30000}, {0x1030000, 0x30000}};

constexpr char kBsaTag[] = "BSA_";
constexpr uint32_t kBsaHeaderSize = 8;     // tag, payload length
constexpr uint32_t kRecordHeaderSize = 8;  // tag, data length
constexpr uint32_t kRecordStoreHeaderSize = 8;
constexpr uint32_t kSicfTag = 0x46434953u;  // "SICF"
constexpr uint32_t kEndOfRecords = 0xFFFFFFFFu;

void rewrite(uint32_t offset, uint32_t length, const uint8_t* source, bool merged) {
  while (length > 0) {
    const uint32_t n = length < kFlashBlockSize ? length : kFlashBlockSize;
    erase_block(offset, n);
    write_block(offset, n, source, merged);
    offset += n;
    source += n;
    length -= n;
  }
}

void erase(FlashRegion r) {
  for (uint32_t done = 0; done < r.length; done += kFlashBlockSize) {
    const uint32_t left = r.length - done;
    erase_block(r.offset + done, left < kFlashBlockSize ? left : kFlashBlockSize);
  }
}

bool region_differs(const uint8_t* image, FlashRegion r) {
  if (validation_run()) return true;
  return memcmp(image + r.offset, g_context.flashWindow + r.offset, r.length) != 0;
}

bool to_rewrite(const PlannedRegion& p, const uint8_t* image) {
  const bool full = !flag_set(FLAG_PARTIAL);
  switch (p.rule) {
    case Rule::kFullOnly:
      return full && region_differs(image, p.area);
    case Rule::kNvStore:
      return full || flag_set(FLAG_CLEAR_NV);
    case Rule::kBsa:
      return (full || flag_set(FLAG_REPLACE_BSA)) && region_differs(image, p.area);
  }
  return false;
}

void record_count(int k) {
  int32_t earlier = 0;
  for (int i = 0; i < k; ++i) earlier += g_run.regionCount[i];
  g_run.regionCount[k] = FWUX_block_count - earlier;
}

// First "BSA_" record in an area whose header lies inside the area; returns
// its offset or -1.
int64_t find_bsa(const uint8_t* area) {
  for (uint32_t i = 0; i + kBsaHeaderSize <= kBsaArea.length; ++i) {
    if (area[i] == 'B' && memcmp(area + i, kBsaTag, 4) == 0) return i;
  }
  return -1;
}

// Walks a record store: calls `visit` with each record's offset and whole
// size (header plus padded data) until the end tag or a record that would run
// past the end of the area.
template <typename Visit>
void walk_records(const uint8_t* store, Visit visit) {
  uint64_t at = kRecordStoreHeaderSize;
  while (at + kRecordHeaderSize <= kRecordStoreArea.length) {
    const uint32_t tag = vexa::LoadLe32(store + at);
    if (tag == kEndOfRecords) return;
    const uint64_t length = vexa::LoadLe32(store + at + 4);
    const uint64_t whole = kRecordHeaderSize + ((length + 3) & ~uint64_t{3});
    if (at + whole > kRecordStoreArea.length) return;
    if (!visit(tag, static_cast<uint32_t>(at), static_cast<uint32_t>(whole))) return;
    at += whole;
  }
}

}  // namespace

void carry_bsa_record(uint8_t* image) {
  const uint8_t* installedArea = g_context.flashWindow + kBsaArea.offset;
  uint8_t* imageArea = image + kBsaArea.offset;
  const int64_t installed = find_bsa(installedArea);
  if (installed < 0) return;
  const int64_t incoming = find_bsa(imageArea);
  if (incoming < 0) return;
  const uint64_t length = vexa::LoadLe32(installedArea + installed + 4);
  if (length != vexa::LoadLe32(imageArea + incoming + 4)) return;
  const uint64_t fits = kBsaArea.length - kBsaHeaderSize;
  if (static_cast<uint64_t>(installed) + length > fits ||
      static_cast<uint64_t>(incoming) + length > fits)
    return;
  memcpy(imageArea + incoming + kBsaHeaderSize, installedArea + installed + kBsaHeaderSize,
         static_cast<size_t>(length));
}

MergeResult merge_record_store(uint8_t* image) {
  uint8_t* imageStore = image + kRecordStoreArea.offset;
  const uint8_t* installedStore = g_context.flashWindow + kRecordStoreArea.offset;
  uint32_t sicfAt = 0, sicfSize = 0;
  walk_records(imageStore, [&](uint32_t tag, uint32_t at, uint32_t whole) {
    if (tag != kSicfTag) return true;
    sicfAt = at;
    sicfSize = whole;
    return false;
  });
  if (sicfSize == 0) return MergeResult::kNothing;

  PhysBuffer merged;
  if (!acquire_phys_buffer(kRecordStoreArea.length, &merged)) return MergeResult::kNoBuffer;
  memset(merged.linear, 0xFF, kRecordStoreArea.length);
  memcpy(merged.linear, installedStore, kRecordStoreHeaderSize);
  uint32_t used = kRecordStoreHeaderSize;
  bool room = true;
  walk_records(installedStore, [&](uint32_t tag, uint32_t at, uint32_t whole) {
    if (tag == kSicfTag) return true;
    if (used + whole > kRecordStoreArea.length) {
      room = false;
      return false;
    }
    memcpy(merged.linear + used, installedStore + at, whole);
    used += whole;
    return true;
  });
  if (room && used + sicfSize <= kRecordStoreArea.length)
    memcpy(merged.linear + used, imageStore + sicfAt, sicfSize);
  memcpy(imageStore, merged.linear, kRecordStoreArea.length);
  release_phys_buffer(&merged);
  return MergeResult::kMerged;
}

uint32_t run_update_sequence(uint8_t* image) {
  const bool update = !validation_run();
  reset_flash_step_failures();
  post_code(kPostSequenceStart);
  enable_flash();
  if (update && flag_set(FLAG_CLEAR_NV)) clear_nv_request();
  if (update && !flag_set(FLAG_PARTIAL)) {
    for (const FlashRegion& r : kEarlyErase) erase(r);
  }
  if (!flag_set(FLAG_REPLACE_BSA)) carry_bsa_record(image);
  cmos_write(kCmosFlashInProgress, kCmosWalkRunning);

  for (int k = 0; k < kPlannedRegions; ++k) {
    const PlannedRegion& p = kRegionPlan[k];
    if (p.rule == Rule::kNvStore) {
      if (!to_rewrite(p, image)) continue;
      post_code(p.postCode);
      rewrite(p.area.offset, p.area.length, image + p.area.offset, false);
      post_code(p.secondPostCode);
      rewrite(p.secondHalf.offset, p.secondHalf.length, image + p.secondHalf.offset, false);
      record_count(k);
      report_step();
      continue;
    }
    if (to_rewrite(p, image)) {
      post_code(p.postCode);
      rewrite(p.area.offset, p.area.length, image + p.area.offset, false);
      if (!update) record_count(k);
    } else if (update) {
      FWUX_block_count -= g_run.regionCount[k];
    }
    report_step();
  }

  bool mergeFailed = false;
  if (flag_set(FLAG_WRITE_RECORD_AREA)) {
    post_code(kPostRecordArea);
    rewrite(kRecordArea.offset, kRecordArea.length, image + kRecordArea.offset, false);
  } else {
    const MergeResult merge = merge_record_store(image);
    if (merge == MergeResult::kMerged) {
      post_code(kPostRecordStore);
      rewrite(kRecordStoreArea.offset, kRecordStoreArea.length, image + kRecordStoreArea.offset,
              true);
    }
    mergeFailed = merge == MergeResult::kNoBuffer;
  }
  if (update) FWUX_block_count = 0;
  finish_flash();
  post_code(kPostSequenceEnd);
  cmos_write(kCmosFlashInProgress, 0x00);

  // The walk goes on past a failed block so that as much of the image as
  // possible lands, but the run must not claim success.
  if (flash_step_failures() != 0) {
    set_message(kMsgFlashStepFailed);
    return kErrFlashStepFailed;
  }
  // The new records did not land (the installed store stays as it was).
  if (mergeFailed) {
    set_message(kMsgDriverShell);
    return kErrNoDataBuffer;
  }
  // The flash holds the new image whatever becomes of the flag: a failed
  // update here would have the flash tool flash again. The board shows the
  // flag's state afterwards.
  if (update && flag_set(FLAG_SET_FTM_ACTIVE) && !set_ftm_active_flag())
    vexa::Trace("run_update_sequence: FTMActiveFlag could not be set\n");
  set_message(kMsgUpdateDone);
  return kOk;
}

}  // namespace fwux
