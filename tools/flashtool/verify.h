// Verify after write: what the flash should hold after an update run, and a
// comparison of the blocks the run wrote with it, region by region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/flash_layout.h"
#include "report.h"

namespace vexasim {
class UpdateLibrary;
}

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
// `flash` with `expected`, grouped by the regions of the update's plan (one
// entry per region the run wrote).
WriteComparison CompareWritten(const uint8_t* flash, const uint8_t* expected,
                               const std::vector<bool>& touched, uint32_t flags);

// Reads the flash back after an update and compares every block the run
// erased or wrote (`touched`) with what it should hold now. The library's
// read-back is tried first; while the firmware's secure flash policy is
// active (and an update needs it active) the library refuses it, and the
// flash chip is read directly instead, as an external programmer reads the
// part of a real board.
Verification VerifyWritten(vexasim::UpdateLibrary& lib, const std::vector<uint8_t>& expected,
                           const std::vector<bool>& touched, uint32_t flags);

// The first region of a verification that differs, as a sentence.
std::string Mismatch(const Verification& verify);

}  // namespace flashtool
