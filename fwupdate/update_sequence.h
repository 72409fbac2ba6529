// The region-by-region flash sequence of a run: carry the installed BSA_
// record and record store over into the new image, then rewrite each region
// of the plan that differs, 4 KiB per flash SMI. A validation run walks the
// same plan but only counts the blocks an update would write.
#pragma once

#include <stdint.h>

namespace fwux {

struct FlashRegion {
  uint32_t offset;
  uint32_t length;
};

// Areas holding records that survive an update.
constexpr FlashRegion kBsaArea = {0x1290000, 0x40000};
constexpr FlashRegion kRecordStoreArea = {0x1064000, 0x4000};
constexpr FlashRegion kRecordArea = {0x1060000, 0x10000};

// Changes the caller's image in place.
void carry_bsa_record(uint8_t* image);
// kNothing: the image carries no "SICF" record; kNoBuffer: the scratch
// buffer for the merge could not be had, so the store cannot be written
// without losing the installed records.
enum class MergeResult { kNothing, kMerged, kNoBuffer };
MergeResult merge_record_store(uint8_t* image);

uint32_t run_update_sequence(uint8_t* image);

}  // namespace fwux
