// A sequence of itemtool runs on one board state file is one powered-on
// session: what a run applied to the chips is still there in the next run.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/board.h"
#include "boards/boards.h"
#include "devices/pch_gpio.h"
#include "devices/processor.h"
#include "devices/rail_adjust.h"
#include "devices/superio.h"
#include "devices/vr_controller.h"
#include "tool_process.h"

namespace vexatest::running_board {
namespace {

// The display text of `item` in a run on `state`.
std::string Shown(const std::string& state, const std::string& item) {
  const ToolRun run = RunItemTool({"--board", state, "--json", "get", item});
  EXPECT_EQ(run.exit_code, 0) << item << ": " << run.out << run.err;
  const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
  return doc.is_discarded() ? "" : doc["item"].value("display", "");
}

// The board a next run builds from the file.
std::unique_ptr<vexasim::Board> NextRunBoard(const std::string& state) {
  auto board = vexasim::BuildBoard(vexasim::ReferenceBoardConfig());
  std::string error;
  EXPECT_TRUE(board->LoadStateFile(state, &error)) << error;
  return board;
}

nlohmann::json Saved(const std::string& state) {
  return nlohmann::json::parse(ReadFile(state), nullptr, false);
}

struct AppliedCase {
  const char* what;
  std::vector<std::string> set;  // ITEM VALUE
  const char* shown;             // the item's display in the next run, or null
  std::function<bool(vexasim::Board&)> applied;
};

// One case per kind of chip: each value set with --apply in one run is read
// back in the next run on the same file, from the item and from the chip.
TEST(RunningBoard, AppliedValuesStayAppliedInTheNextRun) {
  const AppliedCase cases[] = {
      {"rail regulator register over SMBus",
       {"CPU 1.8V Small Rail", "2.00 V"},
       "2.00 V (index 50)",
       [](vexasim::Board& b) {
         return vexasim::FindSmbusDevice<vexasim::RailAdjust>(b, 0x15)->Reg(0x01) == 20;
       }},
      {"VR tuning register",
       {"CPU Graphics Load-line Calibration", "Level 5"},
       "Level 5",
       [](vexasim::Board& b) {
         return vexasim::FindSmbusDevice<vexasim::VrController>(b, 0x20)->Reg(0x2E) == 0x66;
       }},
      {"Super I/O hardware-monitor register",
       {"SIO Fan Source", "words:1 50"},
       nullptr,
       [](vexasim::Board& b) { return b.Find<vexasim::SuperIo>()->HwmReg(0x0C, 0x2F) == 50; }},
      {"chipset GPIO pad",
       {"PCH 1.8V Primary Voltage", "2"},
       "2.00 V (index 2)",
       [](vexasim::Board& b) {
         // TX on and driving high.
         return (b.Find<vexasim::PchGpio>()->Dw0(0x080E0007) & 0x101) == 0x001;
       }},
      {"ring ratio MSR and mailbox VF word",
       {"CPU Cache Ratio", "53x"},
       "53x (5300.00 MHz, index 45)",
       [](vexasim::Board& b) {
         return (b.Msr(0x620) & 0x7F) == 53 && b.Find<vexasim::Processor>()->Vf(2) == 53;
       }},
  };
  for (const AppliedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string state = TempPath("applied.json");
    std::remove(state.c_str());
    std::vector<std::string> args = {"--board", state, "set"};
    args.insert(args.end(), c.set.begin(), c.set.end());
    args.insert(args.end(), {"--store", "--apply"});
    const ToolRun set = RunItemTool(args);
    ASSERT_EQ(set.exit_code, 0) << set.out << set.err;
    if (c.shown != nullptr) {
      EXPECT_EQ(Shown(state, c.set[0]), c.shown);
    }
    auto next = NextRunBoard(state);
    EXPECT_TRUE(c.applied(*next));
    // Not on a board just powered on.
    EXPECT_FALSE(c.applied(*vexasim::BuildBoard(vexasim::ReferenceBoardConfig())));
    std::remove(state.c_str());
  }
}

// The board keeps its time between runs: each run starts where the last one
// stopped, and the clock moves on from there.
TEST(RunningBoard, TheVirtualClockMovesOnFromRunToRun) {
  const std::string state = TempPath("clock.json");
  std::remove(state.c_str());
  uint64_t last_ms = 0;
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(RunItemTool({"--board", state, "set", "Fast Boot", "Auto", "--apply"}).exit_code, 0);
    const uint64_t now_ms = Saved(state)["volatile"]["clock"]["now_ms"].get<uint64_t>();
    // A run that started from a board just powered on would end where the
    // first one did.
    EXPECT_GT(now_ms, last_ms) << "run " << run;
    EXPECT_EQ(NextRunBoard(state)->Clock().NowMs(), now_ms);
    last_ms = now_ms;
  }
  std::remove(state.c_str());
}

// The run the users met: three values applied at once are all still applied
// in the next run, and the file names only the chips the run changed.
TEST(RunningBoard, LoadLineDramVoltageAndBaseClockReadBackInTheNextRun) {
  const std::string state = TempPath("example.json");
  std::remove(state.c_str());
  const ToolRun set =
      RunItemTool({"--board", state, "set", "CPU Load-line Calibration", "Level 5",
                   "DRAM VDD Voltage", "1.2 V", "BCLK Frequency", "101 MHz", "--store", "--apply"});
  ASSERT_EQ(set.exit_code, 0) << set.out << set.err;
  EXPECT_EQ(Shown(state, "CPU Load-line Calibration"), "Level 5");
  EXPECT_EQ(Shown(state, "DRAM VDD Voltage"), "1.200 V (index 80)");
  EXPECT_EQ(Shown(state, "BCLK Frequency"), "101.00 MHz (index 6100)");

  const nlohmann::json saved = Saved(state);
  EXPECT_EQ(saved["format"], "vexa-board-state-2");
  for (const char* untouched : {"superio", "pch-gpio", "monitor", "rail-adjust 0x10", "mps2940"})
    EXPECT_FALSE(saved["volatile"].contains(untouched)) << untouched;
  EXPECT_EQ(saved["volatile"]["pmic 0x49"]["registers"].size(), 1u) << saved["volatile"].dump();
  std::remove(state.c_str());
}

// A file of the first format (non-volatile state alone) is a board just
// powered on with that state; the next save writes the second format.
TEST(RunningBoard, FirstFormatFileLoadsAsABoardJustPoweredOn) {
  const std::string state = TempPath("old.json");
  std::remove(state.c_str());
  ASSERT_EQ(RunItemTool({"--board", state, "set", "Fast Boot", "Auto", "CPU Load-line Calibration",
                         "Level 5", "--store", "--apply"})
                .exit_code,
            0);
  nlohmann::json old = Saved(state);
  old.erase("volatile");
  old["format"] = "vexa-board-state-1";
  WriteFile(state, old.dump(1));

  EXPECT_EQ(Shown(state, "Fast Boot"), "Auto");
  EXPECT_EQ(Shown(state, "CPU Load-line Calibration"), "Level 3");  // as powered on
  ASSERT_EQ(
      RunItemTool({"--board", state, "set", "CPU Load-line Calibration", "Level 6", "--apply"})
          .exit_code,
      0);
  EXPECT_EQ(Saved(state)["format"], "vexa-board-state-2");
  EXPECT_EQ(Shown(state, "Fast Boot"), "Auto");
  EXPECT_EQ(Shown(state, "CPU Load-line Calibration"), "Level 6");

  // The first format had no volatile section.
  old["volatile"] = {{"clock", {{"now_ms", 5}}}};
  WriteFile(state, old.dump(1));
  const ToolRun refused = RunItemTool({"--board", state, "--json", "get", "Fast Boot"});
  EXPECT_EQ(refused.exit_code, 5);
  EXPECT_NE(refused.out.find("unknown section \\\"volatile\\\""), std::string::npos) << refused.out;
  std::remove(state.c_str());
}

// A volatile part that names a device or register the board lacks, or a
// value a register cannot hold, is refused with its path; the file is left.
TEST(RunningBoard, VolatileStateOfAnotherBoardIsRefusedWithItsPath) {
  const struct {
    nlohmann::json part;
    const char* error;
  } cases[] = {
      {{{"nosuch", {{"registers", {{"0x00", 1}}}}}}, "volatile.nosuch: unknown device"},
      {{{"pmic 0x48", {{"registers", {{"0x21", 1}}}}}}, "volatile.pmic 0x48: unknown device"},
      {{{"pmic 0x49", {{"registers", {{"0x100", 1}}}}}},
       "volatile.pmic 0x49.registers.0x100: unknown register"},
      {{{"superio", {{"hwm", {{"banks", {{"0x0C", {{"0x2F", 300}}}}}}}}}},
       "volatile.superio.hwm.banks.0x0C.0x2F: must be a whole number from 0 to 255"},
      {{{"processor", {{"bclk_khz", "fast"}}}},
       "volatile.processor.bclk_khz: must be a whole number"},
      {{{"msr", {{"0x1A0Z", 1}}}}, "volatile.msr.0x1A0Z: must be an index"},
      {{{"smbus", {{"in_use", 1}}}}, "volatile.smbus.in_use: must be true or false"},
  };
  const std::string state = TempPath("foreign.json");
  for (const auto& c : cases) {
    const std::string text =
        nlohmann::json{{"format", "vexa-board-state-2"}, {"volatile", c.part}}.dump();
    WriteFile(state, text);
    const ToolRun run = RunItemTool({"--board", state, "--json", "set", "Fast Boot", "Auto", "--store"});
    EXPECT_EQ(run.exit_code, 5) << c.error;
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    const std::string error = doc.is_discarded() ? run.out : doc.value("error", "");
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(ReadFile(state), text);
  }
  std::remove(state.c_str());
}

}  // namespace
}  // namespace vexatest::running_board
