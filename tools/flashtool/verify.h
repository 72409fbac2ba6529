// Verify after write: what the flash should hold after an update run, and a
// comparison of the blocks the run wrote with it, region by region.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "board/flash_layout.h"

namespace flashtool {

// The run flags that change what an update leaves in the flash.
constexpr uint32_t kFlagWriteRecordArea = 0x00000400;
constexpr uint32_t kFlagReplaceBsa = 0x00001000;

// Flash areas whose new content the update library takes partly from the
// installed firmware rather than from the capsule.
using KeptArea = vexasim::FlashArea;
constexpr KeptArea kBsaArea = vexasim::kBsaArea;
constexpr KeptArea kRecordStoreArea = vexasim::kRecordStore;

// The installed firmware's parts that an update carries over, taken before
// the update runs.
struct InstalledKept {
  std::vector<uint8_t> bsa_area;      // kBsaArea
  std::vector<uint8_t> record_store;  // kRecordStoreArea
};
InstalledKept TakeInstalledKept(const uint8_t* flash);

// The flash image an update from `image` (the capsule's 32 MiB image as it
// was before the library saw it) should leave: the image, with the
// installed BSA_ payload carried over (unless replace-bsa) and the record
// store merged from the installed records and the image's SICF record
// (unless write-record-area).
std::vector<uint8_t> ExpectedAfterUpdate(const uint8_t* image, const InstalledKept& installed,
                                         uint32_t flags);

// Compares the 4 KiB blocks marked in `touched` (one flag per block) of
// `flash` with `expected`, grouped by the regions of the update's plan.
// The result: "regions" (one entry per region the run wrote: "region",
// "offset", "bytes", "match", and for a mismatch "first_difference" and
// "bytes_differing"), "bytes_compared" and "match".
nlohmann::json CompareWritten(const uint8_t* flash, const uint8_t* expected,
                              const std::vector<bool>& touched, uint32_t flags);

}  // namespace flashtool
