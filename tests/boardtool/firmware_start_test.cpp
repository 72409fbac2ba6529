// The simulated firmware's start: what a restart makes of the stored
// settings, the requests left for the firmware, a damaged flash and the
// watchdog.
#include "firmware/firmware_start.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/flash_layout.h"
#include "boards/boards.h"
#include "devices/flash.h"
#include "devices/flash_services.h"
#include "devices/pch_gpio.h"
#include "devices/rail_adjust.h"
#include "devices/superio.h"
#include "devices/variable_store.h"

namespace vexatest::firmware_start {
namespace {

using vexasim::Board;
using vexasim::StartKind;

// The members are public because the lambdas of StoredCase reach them through a FirmwareStart&;
// protected members could not be used that way from the classes TEST_F derives. Devices must be
// looked up again after Use or Restart, since both put another board in place and the old one is
// destroyed.
class FirmwareStart : public ::testing::Test {
 public:
  void SetUp() override { Use(vexasim::ReferenceBoardConfig()); }
  void TearDown() override { vexasim::InstallBoard(std::move(previous_)); }

  // The config is kept because Restart rebuilds the board from it. A test may call this again to
  // begin with a fresh board.
  void Use(const vexasim::BoardConfig& config) {
    config_ = config;
    auto old = vexasim::InstallBoard(vexasim::BuildBoard(config));
    // The first call saves the board that was installed before the test, and TearDown puts it
    // back. Boards replaced by later calls are destroyed here with old.
    if (!previous_) previous_ = std::move(old);
  }
  Board& board() { return vexasim::CurrentBoard(); }
  const nlohmann::json& LastStart() { return board().Find<vexasim::FirmwareStartRecord>()->Last(); }

  // Resets the board as the front panel does: rebuilt from its description
  // with its saved non-volatile state, then the firmware's start.
  void Restart(StartKind kind = StartKind::kWarm) {
    // The state has to be taken from the running board before StartBoard builds its successor.
    // InstallBoard's result is dropped, which destroys the old board together with every pointer
    // into it.
    nlohmann::json saved;
    board().SaveState(saved);
    vexasim::InstallBoard(vexasim::StartBoard(config_, saved, kind));
  }

  void Store(const char* variable, const vexasim::Guid& guid, uint32_t offset, uint32_t size,
             uint32_t value) {
    // A failed ASSERT in a helper returns from the helper alone, so the test goes on with the
    // failure recorded.
    ASSERT_TRUE(board().Find<vexasim::VariableStore>()->WriteField(
        vexasim::VariableStore::Wide(variable), guid, offset, size, value));
  }
  // Reads a single byte, which is enough for the mode and flag fields compared here.
  uint32_t Stored(const char* variable, const vexasim::Guid& guid, uint32_t offset) {
    uint32_t value = 0;
    board().Find<vexasim::VariableStore>()->ReadField(vexasim::VariableStore::Wide(variable), guid,
                                                      offset, 1, &value);
    return value;
  }
  uint8_t Rail(uint8_t address, uint8_t reg) {
    return vexasim::FindSmbusDevice<vexasim::RailAdjust>(board(), address)->Reg(reg);
  }
  // The pad drives high: TX enabled (DW0 bit 8 clear) with TX state 1.
  bool PadHigh(uint32_t pad) {
    // False means either driven low or not driven at all: a DW0 ending in 0x001 gives true, 0x101
    // gives false because the output is off whatever its state bit says.
    const uint32_t dw0 = board().Find<vexasim::PchGpio>()->Dw0(pad);
    return (dw0 & 0x100) == 0 && (dw0 & 1) != 0;
  }
  vexasim::SuperIo& Sio() { return *board().Find<vexasim::SuperIo>(); }

  vexasim::BoardConfig config_;

 private:
  std::unique_ptr<Board> previous_;
};

constexpr const char* kOcmr = "VARSTORE_OCMR_SETTINGS_NAME";
constexpr const char* kFans = "VexaTideFanSetupData";

// A stored field and what the hardware holds after the next start.
struct StoredCase {
  // Shown through SCOPED_TRACE, so that a failure inside the loop names its case.
  const char* name;
  const char* variable;
  const vexasim::Guid* guid;
  // The stored value is the raw field, not the index the host uses. The voltage fields hold the
  // index plus one, so 21 stands for index 20.
  uint32_t offset, size, stored;
  const char* item;  // the entry the start lists as applied
  // Asked three times per case: it must be false before the start, then true after it and again
  // after a resume. A new case therefore needs a value that differs from what the reference board
  // already holds.
  std::function<bool(FirmwareStart&)> programmed;
};

TEST_F(FirmwareStart, EachStoredSettingIsProgrammedAtTheNextStart) {
  // The ratio cases look at one byte per group: group 2 is bits 16 to 23 of MSR 0x1AD, group 0 of
  // the E-cores the low byte of 0x650. The rail registers hold a step count with bit 7 set for
  // steps downwards: index 20 against zero index 11 gives 0x09, index 5 against 12 gives 0x80 | 7
  // = 0x87.
  const StoredCase cases[] = {
      {"P-core ratio of group 2", kOcmr, &vexasim::kOcmrGuid, 0x38, 1, 62,
       "Performance Core Ratio 2",
       [](FirmwareStart& t) { return (t.board().MsrRead(0x1AD) >> 16 & 0xFF) == 62; }},
      {"E-core ratio of group 0", kOcmr, &vexasim::kOcmrGuid, 0x48, 1, 41, "Efficient Core Ratio 0",
       [](FirmwareStart& t) { return (t.board().MsrRead(0x650) & 0xFF) == 41; }},
      // Index 20 of "Memory Controller Voltage" (stored plus one): 9 steps
      // above its zero index 11.
      {"rail above its zero index", kOcmr, &vexasim::kOcmrGuid, 0x191, 2, 21,
       "Memory Controller Voltage", [](FirmwareStart& t) { return t.Rail(0x10, 3) == 0x09; }},
      // Index 5 of "PCH Core Voltage": 7 steps below its zero index 12.
      {"rail below its zero index", kOcmr, &vexasim::kOcmrGuid, 0x208, 2, 6, "PCH Core Voltage",
       [](FirmwareStart& t) { return t.Rail(0x15, 2) == 0x87; }},
      // Index 2 (2.0 V): the second pad high, the first an input.
      {"GPIO rail", kOcmr, &vexasim::kOcmrGuid, 0x20A, 2, 3, "PCH 1.8V Primary Voltage",
       [](FirmwareStart& t) { return !t.PadHigh(0x08110015) && t.PadHigh(0x080E0007); }},
      {"fan header in DC mode", kFans, &vexasim::kSetupGuid, 0x00, 1, 2, "CPU Fan",
       [](FirmwareStart& t) {
         // Both pins have to be outputs driving low. The level alone would not do, since an input
         // can read low too.
         return t.Sio().PinIsOutput(71) && !t.Sio().PinLevel(71) && t.Sio().PinIsOutput(3) &&
                !t.Sio().PinLevel(3);
       }},
      {"fan header in PWM mode", kFans, &vexasim::kSetupGuid, 0x1C, 1, 1, "SYS Fan",
       [](FirmwareStart& t) {
         // Here the two pins differ: one drives high and the other is left as an input.
         return t.Sio().PinIsOutput(50) && t.Sio().PinLevel(50) && !t.Sio().PinIsOutput(52);
       }},
      {"LED switched off in S0", "SetupLedData", &vexasim::kSetupGuid, 3, 1, 1, "RGB LED S0 Switch",
       [](FirmwareStart& t) {
         // The record is null until a start has run, and this check is first called before the
         // restart. Looking up a key in a const null value would throw. This case reads its result
         // from the start's own record instead of a device register.
         if (t.LastStart().is_null()) return false;
         for (const auto& a : t.LastStart()["applied"])
           if (a["item"] == "RGB LED S0 Switch") return a["hardware"] == "firmware: off in S0";
         return false;
       }},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh board for each case keeps the setting of the previous one from being stored or
    // programmed here.
    Use(vexasim::ReferenceBoardConfig());
    Store(c.variable, *c.guid, c.offset, c.size, c.stored);
    // Storing a field must not touch the hardware by itself. Without this check a case whose value
    // equals the default would pass without proving anything.
    EXPECT_FALSE(c.programmed(*this)) << "already programmed before the start";
    Restart();
    EXPECT_TRUE(c.programmed(*this));
    // Item, variable and stored value must agree within one entry; matches spread over several
    // entries do not count.
    bool listed = false;
    for (const auto& a : LastStart()["applied"])
      listed =
          listed || (a["item"] == c.item && a["variable"] == c.variable && a["stored"] == c.stored);
    EXPECT_TRUE(listed) << LastStart()["applied"].dump();
    // A board loaded again from its state file comes back as that start
    // left it.
    nlohmann::json saved;
    // The whole state is asked for here, whereas Restart saves with the default parts and leaves
    // the programming to the start.
    board().SaveState(saved, vexasim::Board::StateParts::kWhole);
    // The new board has not seen the stored setting, so what the last check finds must come from
    // the loaded state. The load has to come before ResumeBoard.
    Use(config_);
    std::string error;
    ASSERT_TRUE(board().LoadStateChecked(saved, &error, vexasim::Board::StateParts::kWhole))
        << error;
    vexasim::ResumeBoard(board());
    EXPECT_TRUE(c.programmed(*this)) << "after a resume";
  }
}

TEST_F(FirmwareStart, WhatWasOnlyAppliedAndWhatStoresNothingComeBackAtTheBoardsDefaults) {
  // The defaults are read from the untouched board, before the next lines change the registers
  // behind the back of the stored settings.
  const uint8_t rail = Rail(0x10, 3);
  const uint64_t ratios = board().MsrRead(0x1AD);
  vexasim::FindSmbusDevice<vexasim::RailAdjust>(board(), 0x10)->SetReg(3, 0x05);
  // Flipping bit 0 in the bytes of groups 0 and 1 gives a value that differs from the default
  // whatever that is; a ratio of 0x3A would become 0x3B.
  board().MsrWrite(0x1AD, ratios ^ 0x0101);
  Restart();
  EXPECT_EQ(Rail(0x10, 3), rail);
  EXPECT_EQ(board().MsrRead(0x1AD), ratios);
  // Two different grounds for a default are looked for: an item that has no stored field at all,
  // checked with its reason, and one that has a field but nothing in it, checked by its presence
  // in the list.
  bool unstored = false, nothingStored = false;
  for (const auto& d : LastStart()["defaults"]) {
    unstored = unstored || (d["item"] == "Global Core SVID Voltage" &&
                            d["reason"] == "the item stores nothing");
    nothingStored = nothingStored || d["item"] == "Memory Controller Voltage";
  }
  EXPECT_TRUE(unstored);
  EXPECT_TRUE(nothingStored);
}

TEST_F(FirmwareStart, RequestsAreCarriedOutOnceAndCleared) {
  const vexasim::Guid& global = vexasim::kEfiGlobalVariableGuid;
  // 0x41 is bit 0, the request to enter the setup, plus bit 6, which shows later whether the other
  // bits survive.
  Store("OsIndications", global, 0, 1, 0x41);
  // A fan mode other than the default makes the effect of ClearNV visible.
  Store(kFans, vexasim::kSetupGuid, 0x00, 1, 2);
  board().Find<vexasim::VariableStore>()->Set(vexasim::VariableStore::Wide("FTMActiveFlag"),
                                              vexasim::kCpuTempMaxLimitGuid, {1},
                                              vexasim::kVariableDefaultAttributes);
  board().Find<vexasim::FlashServices>()->LoadState({{"clear_nv_pending", true}});
  Restart();
  // The setup request is honoured even though ClearNV runs in the same start and wipes the
  // variable that carries it.
  EXPECT_TRUE(LastStart()["setup"].get<bool>());
  std::vector<std::string> done;
  for (const auto& r : LastStart()["requests"]) done.push_back(r["request"]);
  // Comparing the whole vector fixes the order of the requests and rules out extra ones.
  EXPECT_EQ(done, (std::vector<std::string>{"ClearNV", "FTMActiveFlag", "OsIndications bit 0"}));
  // ClearNV: the stored fan mode is the default again, so nothing is
  // programmed from it; OsIndications' other bits go with it.
  EXPECT_EQ(Stored(kFans, vexasim::kSetupGuid, 0x00), 0u);
  EXPECT_EQ(Stored("OsIndications", global, 0), 0u);
  EXPECT_FALSE(board().Find<vexasim::FlashServices>()->ClearNvPending());
  // The flag variable has to be gone, not just set to zero.
  EXPECT_FALSE(board().Find<vexasim::VariableStore>()->Contains(
      vexasim::VariableStore::Wide("FTMActiveFlag"), vexasim::kCpuTempMaxLimitGuid));

  // Without ClearNV the setup request clears bit 0 only.
  Store("OsIndications", global, 0, 1, 0x41);
  Restart();
  EXPECT_TRUE(LastStart()["setup"].get<bool>());
  // 0x41 without bit 0 leaves 0x40, in contrast to the 0 after ClearNV.
  EXPECT_EQ(Stored("OsIndications", global, 0), 0x40u);
  // Bit 6 is still stored at this start, yet it must not be listed as a request or lead into the
  // setup.
  Restart();
  EXPECT_FALSE(LastStart()["setup"].get<bool>());
  EXPECT_TRUE(LastStart()["requests"].empty());
}

TEST_F(FirmwareStart, AFlashLeftDamagedByAFailedWriteDoesNotStart) {
  // The address appears three times: here, as text in the injected fault and in the expected
  // failure message. If the volume moves, the other two have to follow.
  constexpr uint32_t kBlock = vexasim::kMainVolume.offset + 0x1000;
  Use(vexasim::Variant({{"flash", {{"faults", {{"write_fails", {"0x12D1000"}}}}}}}));
  // Valid until the Restart below, which destroys this board.
  auto* chip = board().Find<vexasim::FlashChip>();
  chip->SetWriteEnabled(true);
  // The erase succeeds and the write after it fails, so the block stays erased. That is the damage
  // the start has to notice.
  ASSERT_TRUE(chip->Erase(kBlock, vexasim::FlashChip::kEraseBlock));
  const std::vector<uint8_t> data(vexasim::FlashChip::kEraseBlock, 0x11);
  ASSERT_FALSE(chip->Program(kBlock, data.data(), vexasim::FlashChip::kEraseBlock));
  chip->SetWriteEnabled(false);
  // On a board that starts, this value would program the rail to 0x09, so the unchanged rail below
  // shows that the start stopped before the settings.
  Store(kOcmr, vexasim::kOcmrGuid, 0x191, 2, 21);
  const uint8_t rail = Rail(0x10, 3);

  Restart(StartKind::kCold);
  EXPECT_FALSE(LastStart()["started"].get<bool>());
  EXPECT_EQ(LastStart()["failure"],
            "the main volume is damaged: the block at 0x012D1000 is erased");
  EXPECT_EQ(Rail(0x10, 3), rail) << "nothing is programmed on a board that does not start";
  // The board file name passed in has to reappear in the suggested command, so that the user can
  // run it as printed.
  const std::string message = vexasim::NotStartedMessage(board(), "board.json");
  EXPECT_NE(message.find("does not start"), std::string::npos);
  EXPECT_NE(message.find("boardtool --board board.json flash-write BACKUP"), std::string::npos);
}

TEST_F(FirmwareStart, FlashChecksNameWhatTheStartCannotUse) {
  struct Damage {
    uint32_t offset;
    const char* failure;
  };
  // Each offset lies in a signature the check looks for; 0x28 is where a UEFI firmware volume
  // header keeps its signature.
  const Damage damages[] = {
      {0x10, "the flash descriptor is missing (no signature at 0x00000010)"},
      {vexasim::kBootVolume.offset + 0x28,
       "the boot volume at 0x01F00000 has no valid volume header"},
      {vexasim::kBootEfiRecordOffset,
       "the firmware has no $BOOTEFI$ record in the top MiB of the flash"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.failure);
    // Starting from an undamaged board each time means that one damage is present at once, so the
    // failure text belongs to this case alone.
    Use(vexasim::ReferenceBoardConfig());
    auto* chip = board().Find<vexasim::FlashChip>();
    std::vector<uint8_t> image(chip->Contents(), chip->Contents() + vexasim::kFlashChipBytes);
    // Flipping one bit changes the byte whatever it held, and is enough to break a signature.
    image[d.offset] ^= 0x01;
    ASSERT_TRUE(chip->ProgramExternally(0, image.data(), vexasim::kFlashChipBytes));
    EXPECT_EQ(vexasim::CheckFlashForStart(board()).failure, d.failure);
  }
  // The undamaged image has to pass, otherwise the failures above could come from the image
  // itself.
  Use(vexasim::ReferenceBoardConfig());
  const vexasim::FlashCheck good = vexasim::CheckFlashForStart(board());
  EXPECT_TRUE(good.usable) << good.failure;
  EXPECT_EQ(good.version, "04.11");
}

TEST_F(FirmwareStart, AnArmedWatchdogResetsTheBoardWhenItsTimeRunsOut) {
  Restart();
  // As "Watch Dog Timer" arms it with 3: seconds mode, enabled, 3 left.
  Sio().SetReg(0x0D, 0xF0, static_cast<uint8_t>(Sio().Reg(0x0D, 0xF0) | 0x08));
  // Read and written back so that the register's other bits keep their values.
  Sio().SetReg(0x08, 0x30, static_cast<uint8_t>(Sio().Reg(0x08, 0x30) | 0x10));
  Sio().SetReg(0x08, 0xF9, 3);
  // 2.5 seconds of a count of 3: two whole seconds have been counted off, which leaves 1 and no
  // restart yet.
  board().Clock().Advance(2500);
  EXPECT_FALSE(vexasim::RestartAfterWatchdog(config_));
  EXPECT_EQ(Sio().WatchdogTimer(), 1);
  board().Clock().Advance(1000);
  // Copied out before the restart, which replaces the board that holds the record. The total of
  // 3.5 seconds is now past the count.
  const uint64_t count = LastStart()["count"];
  ASSERT_TRUE(vexasim::RestartAfterWatchdog(config_));
  EXPECT_EQ(LastStart()["kind"], "watchdog");
  EXPECT_EQ(LastStart()["count"], count + 1);
  EXPECT_TRUE(LastStart()["watchdog_timeout"].get<bool>());
  EXPECT_FALSE(Sio().WatchdogEnabled()) << "the start leaves the watchdog disarmed";

  // The timeout status lives on standby power: a warm start keeps it, a
  // power-cycle clears it.
  Restart(StartKind::kWarm);
  EXPECT_TRUE(LastStart()["watchdog_timeout"].get<bool>());
  Restart(StartKind::kCold);
  EXPECT_FALSE(LastStart()["watchdog_timeout"].get<bool>());

  // Disarmed in time, it never fires.
  Sio().SetReg(0x08, 0xF9, 2);
  Sio().SetReg(0x08, 0x30, static_cast<uint8_t>(Sio().Reg(0x08, 0x30) | 0x10));
  board().Clock().Advance(1000);
  // Clears the enable bit after one of the two seconds; the two minutes that follow must not bring
  // a restart.
  Sio().SetReg(0x08, 0x30, static_cast<uint8_t>(Sio().Reg(0x08, 0x30) & ~0x10));
  board().Clock().Advance(120000);
  EXPECT_FALSE(vexasim::RestartAfterWatchdog(config_));
}

}  // namespace
}  // namespace vexatest::firmware_start
