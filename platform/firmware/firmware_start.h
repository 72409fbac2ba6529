// The board firmware's start: what runs between a reset and the operating
// system. A start is a board rebuilt from its description (every register as
// the chips come out of reset) with its non-volatile state loaded (flash,
// variables, CMOS), then the firmware's own work on it:
//
// 1. It checks the flash it runs from: the descriptor, every firmware
//    volume's header, no wholly erased 4 KiB block in a code volume (what an
//    interrupted or failed write leaves) and the $BOOTEFI$ record in the top
//    MiB. A flash that fails any check does not start: the board stays off.
// 2. It carries out the requests left for it: ClearNV (the flash service's
//    request: every variable back to the board's defaults), "FTMActiveFlag"
//    (the flash tool's first-start flag, deleted once seen) and bit 0 of
//    OsIndications (start into firmware setup; the bit is cleared).
// 3. It programs the stored settings into the hardware (stored_settings.h).
// 4. It starts the Super I/O watchdog's countdown when the watchdog is armed.
//
// The start keeps its report in the record below, saved with the board's
// non-volatile state, so that the tools can say what the last start did.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "board/board.h"
#include "boards/boards.h"

namespace vexasim {

enum class StartKind {
  kWarm,      // reset with power kept (restart)
  kCold,      // power removed and given back (power-cycle)
  kWatchdog,  // the watchdog's timeout: a warm reset the chip raises itself
};
const char* StartKindName(StartKind kind);

// The firmware's record of its last start. A board without one has not been
// restarted since it was built: it runs the description's firmware with the
// variables as they are.
class FirmwareStartRecord : public Device {
 public:
  const char* Name() const override { return "firmware_start"; }
  // The last start's report (null until the first start); see
  // tools/boardtool/README.md for its fields.
  const nlohmann::json& Last() const { return last_; }
  void SetLast(nlohmann::json last) { last_ = std::move(last); }
  bool Started() const { return last_.is_null() || last_.value("started", false); }
  // The firmware version and date the board runs.
  nlohmann::json RunningFirmware() const;

  // The watchdog's countdown ran out in this run: the chip has reset the
  // board (RestartAfterWatchdog carries the start out).
  bool WatchdogFired() const { return watchdog_fired_; }
  void SetWatchdogFired() { watchdog_fired_ = true; }

  void SaveState(nlohmann::json& state) const override;
  void LoadState(const nlohmann::json& state) override;

 private:
  nlohmann::json last_;
  bool watchdog_fired_ = false;
};

void InstallFirmwareStartRecord(Board& board, const BoardConfig& config);

// The firmware image's $BOOTEFI$ fields the start reads, or a failure naming
// what the start cannot use.
struct FlashCheck {
  bool usable = false;
  std::string failure;
  std::string model, version, date;
};
FlashCheck CheckFlashForStart(const Board& board);

// A start of the board described by `config` whose non-volatile state was
// `saved` (as Board::SaveState writes it) before the reset. The new board
// holds the report in its FirmwareStartRecord; when the flash cannot be
// used the board is off (Started() false) and nothing was applied.
std::unique_ptr<Board> StartBoard(const BoardConfig& config, const nlohmann::json& saved,
                                  StartKind kind);

// A board just loaded from its state file has been running since its last
// start: its registers came back with the file, and the watchdog countdown
// goes on from the registers' count.
void ResumeBoard(Board& board);

// When the watchdog's countdown ran out on the current board, restarts it
// (a start of kind kWatchdog) and installs the new board; true when it did.
bool RestartAfterWatchdog(const BoardConfig& config);

// "The board does not start: ..." with the way to bring it back, or empty
// when the board runs.
std::string NotStartedMessage(const Board& board, const std::string& boardFile);

}  // namespace vexasim
