/*
 * Brings a board up from its saved state and keeps its watchdog running afterwards. StartBoard
 * builds a fresh board, loads the saved state into it, has CheckFlashForStart judge the flash,
 * carries out pending requests, programs the stored settings and begins the countdown. The outcome
 * goes into a JSON report in FirmwareStartRecord, which the next start reads back for its count
 * and timeout status. The countdown merely marks the record when it reaches zero;
 * RestartAfterWatchdog later sees the mark and replaces the board.
 */
#include "firmware/firmware_start.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "board/flash_layout.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "devices/flash_services.h"
#include "devices/installers.h"
#include "devices/superio.h"
#include "devices/variable_store.h"
#include "firmware/stored_settings.h"
#include "hwaccess/bytes.h"

namespace vexasim {

namespace {

constexpr uint32_t kTopWindow = 0x100000;
constexpr uint32_t kStartVolumeHeaderBytes = 0x48;
// The flash tool's first-start flag (its vendor GUID is CpuTempMaxLimit's).
constexpr const char* kFtmActiveFlag = "FTMActiveFlag";
// OsIndications bit 0: start into the firmware's user interface.
constexpr uint32_t kBootToFirmwareUi = 0x1;

// Checks the signature at 0x28, then adds the header's 0x48 bytes as 36 little-endian 16-bit
// words. The stored checksum is chosen so that the sum wraps to zero, so a single changed word
// makes the header invalid.
bool VolumeHeaderValid(const uint8_t* volume) {
  if (std::memcmp(volume + 0x28, "_FVH", 4) != 0) return false;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kStartVolumeHeaderBytes; i += 2)
    sum = static_cast<uint16_t>(sum + vexa::LoadLe16(volume + i));
  return sum == 0;
}

// The first wholly erased 4 KiB block of a code volume, or -1. Code volumes
// are full of code and data; an erased block in one is what an erase that
// was not followed by its write leaves.
int64_t ErasedBlock(const uint8_t* flash, const FlashArea& area) {
  // Each step reads a full block, so the area has to begin and end on block boundaries. Offsets
  // are returned as 64-bit values, which keeps -1 distinct from them.
  for (uint32_t at = area.offset; at < area.end(); at += FlashChip::kEraseBlock) {
    const uint8_t* p = flash + at;
    uint32_t i = 0;
    while (i < FlashChip::kEraseBlock && p[i] == 0xFF) ++i;
    if (i == FlashChip::kEraseBlock) return at;
  }
  return -1;
}

nlohmann::json FirmwareJson(const std::string& model, const std::string& version,
                            const std::string& date) {
  return {{"model", model}, {"version", version}, {"date", date}};
}

// Every variable back to the board's defaults, as the description makes
// them.
void ClearVariables(VariableStore& store, const BoardConfig& config) {
  // A scratch board gets its variables from the same installer the real one uses, so the defaults
  // are defined in one place. It has to live until the copy loop ends, because `fresh` points into
  // it.
  Board defaults;
  InstallVariableStore(defaults, config);
  // Keys() returns a list of its own, so removing entries does not disturb the loop. Emptying the
  // store first also drops variables that have no default.
  for (const auto& [name, guid] : store.Keys()) store.Remove(name, guid);
  const auto* fresh = defaults.Find<VariableStore>();
  for (const auto& [name, guid] : fresh->Keys()) {
    std::vector<uint8_t> data;
    uint32_t attributes = 0;
    fresh->Get(name, guid, &data, &attributes);
    store.Set(name, guid, std::move(data), attributes);
  }
}

// The Super I/O watchdog counts its timer register down once a second (a
// minute when logical device 0x0D register 0xF0 bit 3 is clear) while it is
// enabled; at zero it resets the board.
void WatchWatchdog(Board& board, uint32_t elapsed_s) {
  // Each callback handles one second and schedules the next, carrying the seconds already counted
  // towards a minute. With a timer of 3 in seconds mode, the register goes to 2, 1, 0 and the
  // third callback fires.
  board.Clock().After(1000, [&board, elapsed_s] {
    auto* sio = board.Find<SuperIo>();
    auto* record = board.Find<FirmwareStartRecord>();
    if (sio == nullptr || record == nullptr || record->WatchdogFired()) return;
    uint32_t seconds = elapsed_s;
    if (sio->WatchdogEnabled()) {
      const bool perSecond = (sio->Reg(0x0D, 0xF0) & 0x08) != 0;
      // In seconds mode the short circuit leaves the count alone. In minute mode the timer moves
      // when the count goes from 59 to 60, and the count then restarts.
      if (perSecond || ++seconds == 60) {
        seconds = 0;
        const uint8_t left = static_cast<uint8_t>(sio->WatchdogTimer() - 1);
        sio->SetReg(0x08, 0xF9, left);
        if (left == 0) {
          record->SetWatchdogFired();
          return;
        }
      }
    } else {
      // Disabling drops a partly counted minute, so enabling again begins a full one.
      seconds = 0;
    }
    // Scheduled even while the watchdog is disabled, so that one enabled later in the run is
    // noticed.
    WatchWatchdog(board, seconds);
  });
}

}  // namespace

const char* StartKindName(StartKind kind) {
  switch (kind) {
    case StartKind::kWarm:
      return "warm";
    case StartKind::kCold:
      return "cold";
    case StartKind::kWatchdog:
      return "watchdog";
  }
  return "warm";
}

nlohmann::json FirmwareStartRecord::RunningFirmware() const {
  if (last_.is_object() && last_.contains("firmware")) return last_["firmware"];
  // Not restarted since it was built: the description's image runs.
  const BootEfiInfo info = ReadBootEfi(ReferenceFlashImage().data());
  return FirmwareJson(info.model, info.version, info.date);
}

// The fired flag is left out of the state. A board restored from it therefore begins with the flag
// clear, and one timeout causes one restart.
void FirmwareStartRecord::SaveState(nlohmann::json& state) const {
  state = {{"last", last_}};
}

void FirmwareStartRecord::LoadState(const nlohmann::json& state) {
  if (!state.is_object()) throw std::runtime_error("must be an object");
  const auto it = state.find("last");
  if (it == state.end() || it->is_null()) {
    last_ = nullptr;
    return;
  }
  // Started() reads "started" as a boolean, and the JSON library throws on another type, so a
  // malformed report is rejected here instead of at a later query.
  if (!it->is_object() || !it->contains("started") || !(*it)["started"].is_boolean())
    throw std::runtime_error("\"last\" must be a start report with \"started\" true or false");
  last_ = *it;
}

void InstallFirmwareStartRecord(Board& board, const BoardConfig& config) {
  (void)config;
  board.Add<FirmwareStartRecord>();
}

FlashCheck CheckFlashForStart(const Board& board) {
  FlashCheck check;
  const auto* chip = board.Find<FlashChip>();
  if (chip == nullptr) {
    check.failure = "the board has no flash chip";
    return check;
  }
  const uint8_t* flash = chip->Contents();
  if (vexa::LoadLe32(flash + kDescriptorSignatureOffset) != kDescriptorSignature) {
    check.failure = "the flash descriptor is missing (no signature at 0x00000010)";
    return check;
  }
  for (const FirmwareVolume& v : kFirmwareVolumes) {
    if (!VolumeHeaderValid(flash + v.area.offset)) {
      check.failure = "the " + std::string(v.name) + " at " + HexKey(v.area.offset, 8) +
                      " has no valid volume header";
      return check;
    }
    // The variable area still had to pass the header check above.
    if (v.area.offset == kNvStore.offset) continue;  // data, erased where free
    // Zero is a valid offset, hence the comparison with >= 0.
    if (const int64_t erased = ErasedBlock(flash, v.area); erased >= 0) {
      check.failure = "the " + std::string(v.name) + " is damaged: the block at " +
                      HexKey(static_cast<uint64_t>(erased), 8) + " is erased";
      return check;
    }
  }
  const BootEfiInfo info = ReadBootEfi(chip->Range(kFlashChipBytes - kTopWindow, kTopWindow));
  if (!info.found) {
    check.failure = "the firmware has no $BOOTEFI$ record in the top MiB of the flash";
    return check;
  }
  check.usable = true;
  check.model = info.model;
  check.version = info.version;
  check.date = info.date;
  return check;
}

std::unique_ptr<Board> StartBoard(const BoardConfig& config, const nlohmann::json& saved,
                                  StartKind kind) {
  std::unique_ptr<Board> board = BuildBoard(config);
  board->LoadState(saved);
  auto* record = board->Find<FirmwareStartRecord>();
  // A board never started has a null report, on which value() would throw; the empty object makes
  // the count begin at 1.
  const nlohmann::json previous =
      record->Last().is_object() ? record->Last() : nlohmann::json::object();
  nlohmann::json report = {
      {"kind", StartKindName(kind)}, {"count", previous.value("count", 0) + 1}, {"started", false}};
  // The chip's timeout status is kept on standby power: a warm reset keeps
  // it, removing power clears it.
  report["watchdog_timeout"] =
      kind == StartKind::kWatchdog ||
      (kind == StartKind::kWarm && previous.value("watchdog_timeout", false));

  const FlashCheck flash = CheckFlashForStart(*board);
  // Returning here leaves the requests and variables untouched, so they stay pending for a later
  // start with usable flash. The attempt still counts.
  if (!flash.usable) {
    report["failure"] = flash.failure;
    record->SetLast(report);
    return board;
  }
  report["started"] = true;
  report["firmware"] = FirmwareJson(flash.model, flash.version, flash.date);

  nlohmann::json requests = nlohmann::json::array();
  auto* store = board->Find<VariableStore>();
  auto* services = board->Find<FlashServices>();
  const std::u16string osIndications = VariableStore::Wide("OsIndications");
  const std::u16string ftm = VariableStore::Wide(kFtmActiveFlag);
  uint32_t indications = 0;
  // This and the flag below are sampled before ClearNV, which may wipe the variables that carry
  // them; both requests are then still honoured in the same start.
  const bool intoSetup =
      store != nullptr &&
      store->ReadField(osIndications, kEfiGlobalVariableGuid, 0, 1, &indications) &&
      (indications & kBootToFirmwareUi) != 0;
  const bool ftmActive = store != nullptr && store->Contains(ftm, kCpuTempMaxLimitGuid);
  if (services != nullptr && services->ClearNvPending() && store != nullptr) {
    ClearVariables(*store, config);
    // Withdraws the request, so that the next start does not wipe the variables again.
    services->LoadState({{"clear_nv_pending", false}});
    requests.push_back({{"request", "ClearNV"}, {"done", "every variable back to its default"}});
  }
  if (ftmActive) {
    store->Remove(ftm, kCpuTempMaxLimitGuid);
    requests.push_back({{"request", kFtmActiveFlag},
                        {"done", "first start of a newly flashed firmware; the flag is deleted"}});
  }
  if (intoSetup) {
    // Read again: a ClearNV just now may have put the variable back to its
    // default.
    uint32_t now = 0;
    // Fails when ClearNV left no such variable, and then there is no bit to clear. Otherwise the
    // other bits of the byte survive: 0x05 becomes 0x04.
    if (store->ReadField(osIndications, kEfiGlobalVariableGuid, 0, 1, &now))
      store->WriteField(osIndications, kEfiGlobalVariableGuid, 0, 1, now & ~kBootToFirmwareUi);
    requests.push_back({{"request", "OsIndications bit 0"},
                        {"done", "started into firmware setup; the bit is cleared"}});
  }
  report["requests"] = requests;
  report["setup"] = intoSetup;

  nlohmann::json applied, defaults;
  // Runs after the requests, so that after a ClearNV the hardware is programmed from the defaults
  // and not from the wiped values.
  ApplyStoredSettings(*board, &applied, &defaults);
  report["applied"] = applied;
  report["defaults"] = defaults;
  record->SetLast(report);
  WatchWatchdog(*board, 0);
  return board;
}

void ResumeBoard(Board& board) {
  auto* record = board.Find<FirmwareStartRecord>();
  if (record == nullptr || !record->Started()) return;
  // The seconds counted towards a minute are not saved, so in minute mode a resumed board begins
  // its current minute anew.
  WatchWatchdog(board, 0);
}

bool RestartAfterWatchdog(const BoardConfig& config) {
  const auto* record = CurrentBoard().Find<FirmwareStartRecord>();
  if (record == nullptr || !record->WatchdogFired()) return false;
  nlohmann::json saved;
  // The state is taken before InstallBoard puts the new board in place, and carries over the
  // flash, variables and last report.
  CurrentBoard().SaveState(saved);
  InstallBoard(StartBoard(config, saved, StartKind::kWatchdog));
  return true;
}

std::string NotStartedMessage(const Board& board, const std::string& boardFile) {
  const auto* record = board.Find<FirmwareStartRecord>();
  if (record == nullptr || record->Started()) return "";
  const std::string file = boardFile.empty() ? "FILE" : boardFile;
  return "the board does not start: " + record->Last().value("failure", std::string("")) +
         ". Recover it by writing a backup of its flash with the programmer: boardtool --board " +
         file + " flash-write BACKUP";
}

}  // namespace vexasim
