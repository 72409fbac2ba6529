// The built boardtool, run as a person or a script runs it: its exit codes,
// the files it writes and the board state it keeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/flash_layout.h"
#include "boards/boards.h"
#include "devices/flash_image.h"
#include "devices/superio.h"
#include "devices/variable_store.h"
#include "hwaccess/bytes.h"
#include "run_program.h"
#include "tool_readme.h"

namespace vexatest::boardtool_run {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
  nlohmann::json report;  // the --json document, when it is one
};

std::string Slurp(const std::string& path) {
  return ReadWholeFile(path);
}

void Spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class BoardToolRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           ("boardtool_" + std::string(test->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the tool with `args` (with --json first when `json`).
  ToolRun Tool(std::vector<std::string> args, bool json = true) {
    if (json) args.insert(args.begin(), "--json");
    std::vector<std::string> words = {BOARDTOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    const ProgramRun run = RunProgram(words, Path("stdout"), Path("stderr"));
    ToolRun tool{run.exit_code, run.out, run.err, nullptr};
    if (json) {
      tool.report = nlohmann::json::parse(tool.out, nullptr, false);
      EXPECT_FALSE(tool.report.is_discarded()) << "not JSON:\n" << tool.out;
    }
    return tool;
  }

  // Another tool of the tree, built beside this one.
  ToolRun Other(const std::string& tool, std::vector<std::string> args) {
    args.insert(args.begin(), {(fs::path(BOARDTOOL_PATH).parent_path() / tool).string(), "--json"});
    const ProgramRun run = RunProgram(args, Path("stdout"), Path("stderr"));
    ToolRun result{run.exit_code, run.out, run.err, nlohmann::json::parse(run.out, nullptr, false)};
    EXPECT_FALSE(result.report.is_discarded()) << tool << ": not JSON:\n" << run.out;
    return result;
  }

  // The item tool's reading of one item, as a person reads it.
  std::string Reading(const std::string& board, const std::string& item) {
    const ProgramRun get =
        RunProgram({(fs::path(BOARDTOOL_PATH).parent_path() / "itemtool").string(), "--board",
                    board, "get", item},
                   Path("stdout"), Path("stderr"));
    EXPECT_EQ(get.exit_code, 0) << item << ": " << get.err;
    return get.out;
  }

  fs::path dir_;
};

// The reference board as a state file left it, for what no tool shows.
std::unique_ptr<vexasim::Board> BoardFromFile(const std::string& path) {
  auto board = vexasim::BuildBoard(vexasim::ReferenceBoardConfig());
  std::string error;
  EXPECT_TRUE(board->LoadStateFile(path, &error)) << error;
  return board;
}

const std::string& ReferenceImage() {
  static const std::string image(vexasim::ReferenceFlashImage().begin(),
                                 vexasim::ReferenceFlashImage().end());
  return image;
}

TEST_F(BoardToolRun, StatusShowsTheFirmwareTheDescriptorTheClockAndTheTables) {
  const ToolRun run = Tool({"status"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json& r = run.report;
  EXPECT_EQ(r["firmware"]["model"], "ORBIT-X100-B-LINK");
  EXPECT_EQ(r["firmware"]["version"], "04.11");
  ASSERT_TRUE(r["flash"]["descriptor"]["valid"].get<bool>());
  std::vector<std::string> regions;
  for (const auto& region : r["flash"]["descriptor"]["regions"])
    regions.push_back(region["region"].get<std::string>() + "@" +
                      region["offset"].get<std::string>());
  EXPECT_EQ(regions, (std::vector<std::string>{"descriptor@0x00000000", "bios@0x01000000",
                                               "me@0x00001000"}));
  EXPECT_EQ(r["clock"]["rtc"], "2026-12-31 00:00:00");
  std::vector<std::string> files;
  for (const auto& t : r["acpi"]) files.push_back(t["file"]);
  EXPECT_EQ(files, (std::vector<std::string>{"RSDT.dat", "SSDT1.dat", "SSDT2.dat", "SSDT3.dat",
                                             "FACP.dat", "FACS.dat", "DSDT.dat"}));
  EXPECT_EQ(r["schema"], 1);

  const ToolRun text = Tool({"status"}, false);
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("Firmware: ORBIT-X100-B-LINK 04.11"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("bios at 0x01000000, 16384 KiB"), std::string::npos) << text.out;
}

TEST_F(BoardToolRun, AcpiDumpWritesEachTableAsTheFirmwareLeftIt) {
  const ToolRun run = Tool({"acpi-dump", Path("tables")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> ssdts;
  for (const auto& t : run.report["acpi"]) {
    const std::string file = t["file"];
    const std::string bytes = Slurp(Path("tables/" + file));
    ASSERT_EQ(bytes.size(), t["bytes"].get<size_t>()) << file;
    EXPECT_EQ(bytes.substr(0, 4), t["signature"].get<std::string>()) << file;
    if (t["signature"] == "FACS") continue;
    // A whole table: its length field, and a checksum that sums to 0.
    EXPECT_EQ(vexa::LoadLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4), bytes.size());
    uint8_t sum = 0;
    for (char c : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    EXPECT_EQ(sum, 0) << file;
    if (t["signature"] == "SSDT") ssdts.push_back(bytes);
  }
  ASSERT_EQ(ssdts.size(), 3u);
  EXPECT_NE(ssdts[0], ssdts[1]);
  EXPECT_NE(ssdts[1], ssdts[2]);
  EXPECT_EQ(Slurp(Path("tables/FACP.dat")).size(), 244u);
  // Into a path that is a file: refused.
  Spill(Path("plain"), "x");
  EXPECT_EQ(Tool({"acpi-dump", Path("plain")}).exit_code, 1);
}

TEST_F(BoardToolRun, FlashWriteThenReadGivesTheImageBackAndTheBoardKeepsIt) {
  const std::string board = Path("board.json");
  ASSERT_EQ(Tool({"--board", board, "flash-read", Path("before.bin")}).exit_code, 0);
  ASSERT_EQ(Slurp(Path("before.bin")), ReferenceImage());

  // Bytes the firmware's update never writes (the descriptor, the engine
  // region) and one it does: the programmer writes them all.
  std::string image = ReferenceImage();
  const uint32_t kChanged[] = {0x20, 0x800000, vexasim::kBootEfiRecordOffset + 112,
                               vexasim::kFlashChipBytes - 1};
  for (uint32_t at : kChanged) image[at] = static_cast<char>(image[at] ^ 0x5A);
  Spill(Path("new.bin"), image);
  const ToolRun write = Tool({"--board", board, "flash-write", Path("new.bin")});
  ASSERT_EQ(write.exit_code, 0) << write.out;
  EXPECT_TRUE(write.report["read_back"]["match"].get<bool>());

  const ToolRun read = Tool({"--board", board, "flash-read", Path("after.bin")});
  ASSERT_EQ(read.exit_code, 0) << read.out;
  EXPECT_TRUE(Slurp(Path("after.bin")) == image);
  // No temporary left beside the files written.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(BoardToolRun, FlashWriteRefusesBeforeTouchingTheChip) {
  const std::string board = Path("board.json");
  ASSERT_EQ(Tool({"--board", board, "flash-read", Path("image.bin")}).exit_code, 0);
  const std::string stateBefore = Slurp(board);
  Spill(Path("short.bin"), ReferenceImage().substr(0, vexasim::kFlashChipBytes - 1));
  Spill(Path("long.bin"), ReferenceImage() + "x");
  fs::create_directories(Path("folder.bin"));
  Spill(Path("other.json"), R"({"format": "something-else"})");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  };
  const Case kCases[] = {
      {{"--board", board, "flash-write", Path("short.bin")}, 2, "33554431 bytes"},
      {{"--board", board, "flash-write", Path("long.bin")}, 2, "33554433 bytes"},
      {{"--board", board, "flash-write", Path("missing.bin")}, 1, "cannot read"},
      {{"--board", board, "flash-write", Path("folder.bin")}, 1, "cannot read"},
      {{"flash-write", Path("image.bin")}, 1, "--board"},
      {{"--board", Path("other.json"), "flash-write", Path("image.bin")}, 4, "board state"},
      {{"flash-read"}, 1, "FILE"},
      {{"--board", board, "wait", "soon"}, 1, "SECONDS"},
      {{"--board", board, "wait", "31536001"}, 1, "SECONDS"},
      {{"wait", "5"}, 1, "--board"},
      {{"flash-erase", Path("image.bin")}, 1, "flash-erase"},
  };
  for (const Case& c : kCases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args.back() << "\n" << run.out;
    EXPECT_NE(run.report.value("error", "").find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(Slurp(board), stateBefore) << c.args.back();
  }
}

TEST_F(BoardToolRun, ACellThatDoesNotTakeItsChargeFailsTheReadBack) {
  Spill(Path("variant.json"), R"({"flash": {"faults": {"write_flips_bit": ["0x1234567"]}}})");
  Spill(Path("image.bin"), ReferenceImage());
  const ToolRun run = Tool({"--variant", Path("variant.json"), "--board", Path("board.json"),
                            "flash-write", Path("image.bin")});
  EXPECT_EQ(run.exit_code, 3) << run.out;
  EXPECT_FALSE(run.report["read_back"]["match"].get<bool>());
  EXPECT_EQ(run.report["read_back"]["first_difference"], "0x01234567");
  EXPECT_EQ(run.report["outcome"], "failed after writing");
}

// A failed update leaves the main volume with an erased block: the board
// does not start, every tool says so and how to recover, and writing the
// backup with the programmer brings the board back.
TEST_F(BoardToolRun, AFlashDamagedByAFailedUpdateDoesNotStartUntilTheBackupIsWritten) {
  const std::string board = Path("board.json"), backup = Path("backup.bin");
  Spill(Path("failing.json"), R"({"flash": {"faults": {"write_fails": ["0x12D1000"]}}})");
  ASSERT_EQ(Tool({"--board", board, "flash-read", backup}).exit_code, 0);
  ASSERT_EQ(Other("flashtool", {"demo-capsule", Path("demo.cap")}).exit_code, 0);
  const ToolRun update = Other("flashtool", {"--variant", Path("failing.json"), "--board", board,
                                             "--quiet", "update", Path("demo.cap")});
  ASSERT_NE(update.exit_code, 0) << update.out;

  const ToolRun restart = Tool({"--board", board, "restart"});
  EXPECT_EQ(restart.exit_code, 5) << restart.out;
  EXPECT_FALSE(restart.report["start"]["started"].get<bool>());
  EXPECT_EQ(restart.report["start"]["failure"],
            "the main volume is damaged: the block at 0x012D1000 is erased");
  const std::string recover = "boardtool --board " + board + " flash-write BACKUP";
  EXPECT_NE(restart.report.value("error", "").find(recover), std::string::npos)
      << restart.report.dump();
  const ToolRun info = Other("flashtool", {"--board", board, "info"});
  EXPECT_EQ(info.exit_code, 5);
  EXPECT_NE(info.report.dump().find("the board does not start"), std::string::npos);
  EXPECT_NE(info.report.dump().find(recover), std::string::npos);
  EXPECT_NE(Tool({"--board", board, "status"}).report.value("does_not_start", "").find(recover),
            std::string::npos);
#ifdef ITEMTOOL_PATH
  const ToolRun items = Other("itemtool", {"--board", board, "get", "Fast Boot"});
  EXPECT_EQ(items.exit_code, 5);
  EXPECT_NE(items.report.dump().find(recover), std::string::npos) << items.report.dump();
#endif

  const ToolRun write = Tool({"--board", board, "flash-write", backup});
  ASSERT_EQ(write.exit_code, 0) << write.out;
  EXPECT_TRUE(write.report["start"]["started"].get<bool>());
  EXPECT_EQ(write.report["start"]["kind"], "cold");
  const ToolRun after = Other("flashtool", {"--board", board, "info"});
  EXPECT_EQ(after.exit_code, 0);
  EXPECT_EQ(after.report["installed"]["version"], "04.11");
  EXPECT_FALSE(after.report["installed"]["pending"].get<bool>());
}

TEST_F(BoardToolRun, AnUpdatedImageIsPendingUntilTheNextRestart) {
  const std::string board = Path("board.json");
  ASSERT_EQ(Other("flashtool", {"demo-capsule", Path("demo.cap")}).exit_code, 0);
  ASSERT_EQ(Other("flashtool", {"--board", board, "--quiet", "update", Path("demo.cap")}).exit_code,
            0);
  const ToolRun before = Other("flashtool", {"--board", board, "info"});
  EXPECT_EQ(before.report["installed"]["version"], "04.12");
  EXPECT_EQ(before.report["installed"]["running"]["version"], "04.11");
  EXPECT_TRUE(before.report["installed"]["pending"].get<bool>());
  EXPECT_TRUE(Tool({"--board", board, "show"}).report["pending"].get<bool>());

  const ToolRun restart = Tool({"--board", board, "restart"});
  ASSERT_EQ(restart.exit_code, 0) << restart.out;
  EXPECT_EQ(restart.report["start"]["firmware"]["version"], "04.12");
  const ToolRun after = Other("flashtool", {"--board", board, "info"});
  EXPECT_EQ(after.report["installed"]["version"], "04.12");
  EXPECT_EQ(after.report["installed"]["running"]["version"], "04.12");
  EXPECT_FALSE(after.report["installed"]["pending"].get<bool>());
}

#ifdef ITEMTOOL_PATH
// The walk of the README, command by command, as a user types it.
TEST_F(BoardToolRun, TheReadmeWalkTunesStoresRestartsAndReadsBack) {
  for (const char* readme : {"README.md", "tools/boardtool/README.md"}) {
    SCOPED_TRACE(readme);
    std::remove(Path("board.json").c_str());
    std::istringstream block(ReadmeFileBlock(readme, "Tune, store, restart, read back"));
    std::vector<std::string> outputs;
    for (std::string line; std::getline(block, line);) {
      if (line.empty()) continue;
      line = line.substr(line.find_first_not_of(' '));
      const std::string bin = "build/x86/bin/";
      ASSERT_EQ(line.rfind(bin, 0), 0u) << line;
      line = fs::path(BOARDTOOL_PATH).parent_path().string() + "/" + line.substr(bin.size());
      const size_t at = line.find("board.json");
      ASSERT_NE(at, std::string::npos) << line;
      line.replace(at, 10, Path("board.json"));
      const ProgramRun run = RunProgram({"/bin/sh", "-c", line}, Path("stdout"), Path("stderr"));
      EXPECT_EQ(run.exit_code, 0) << line << "\n" << run.out << run.err;
      outputs.push_back(run.out);
    }
    ASSERT_EQ(outputs.size(), 5u);
    EXPECT_NE(outputs[0].find("Memory Controller Voltage               1.206 V"), std::string::npos)
        << outputs[0];
    EXPECT_NE(outputs[1].find("takes effect at the next restart"), std::string::npos) << outputs[1];
    const std::string applied =
        "Applied:  Memory Controller Voltage (VARSTORE_OCMR_SETTINGS_NAME 0x191 = 21)";
    EXPECT_NE(outputs[2].find(applied), std::string::npos) << outputs[2];
    EXPECT_NE(outputs[3].find(applied), std::string::npos) << outputs[3];
    EXPECT_NE(outputs[4].find("1.206 V (index 20)"), std::string::npos) << outputs[4];
  }
}
#endif

#ifdef ITEMTOOL_PATH
// A setting stored with the item tool, then a restart: the firmware's start
// programs it, and the item reads it back in a later run. An item that
// reads its variable rather than the chip would read back without the
// start, so the chip is checked on the board the state file holds.
struct StoredScenario {
  const char* item;
  const char* value;
  const char* reads;    // in the item tool's reading after the restart
  bool readsHardware;   // the item reads the chip: it shows the value only after the start
  const char* applied;  // the start's entry: the item, and what it programmed
  const char* hardware;
  std::function<bool(vexasim::Board&)> programmed;  // null: no register of its own
};

TEST_F(BoardToolRun, EachStoredSettingReadsBackAfterARestart) {
  const StoredScenario kScenarios[] = {
      {"Performance Core Ratio", "52", "52x (5200.00 MHz", true, "Performance Core Ratio 0",
       "MSR 0x1AD byte 0 = 52", nullptr},
      {"03020019", "1.306V", "1.306 V (index 30)", true, "Memory Controller Voltage",
       "SMBus 0x10 register 0x3 = 0x13", nullptr},
      {"PCH 1.8V Primary Voltage", "2.0", "2.00 V (index 2)", true, "PCH 1.8V Primary Voltage",
       "pad 0x8110015 input, pad 0x80E0007 output high", nullptr},
      {"04070010", "on", "CPU Fan                                 on", false, "CPU Fan",
       "Super I/O pin 71 drives 1, pin 3 input (PWM)",
       [](vexasim::Board& b) {
         const auto* sio = b.Find<vexasim::SuperIo>();
         return sio->PinIsOutput(71) && sio->PinLevel(71) && !sio->PinIsOutput(3);
       }},
      {"RGB LED S0 Switch", "off", "RGB LED S0 Switch                       off", false,
       "RGB LED S0 Switch", "firmware: off in S0", nullptr},
      {"Fast Boot", "Auto", "Fast Boot                               Auto", false, "Fast Boot",
       "firmware: fast boot (Auto)", nullptr},
  };
  for (const StoredScenario& c : kScenarios) {
    SCOPED_TRACE(c.item);
    const std::string board = Path(std::string("stored_") + c.value + ".json");
    const ToolRun set = Other("itemtool", {"--board", board, "set", c.item, c.value, "--store"});
    ASSERT_EQ(set.exit_code, 0) << set.out << set.err;
    const std::string before = Reading(board, c.item);
    if (c.readsHardware) {
      EXPECT_EQ(before.find(c.reads), std::string::npos) << "applied before the start:\n" << before;
    }
    if (c.programmed) {
      EXPECT_FALSE(c.programmed(*BoardFromFile(board))) << "programmed before the start";
    }

    const ToolRun restart = Tool({"--board", board, "restart"});
    ASSERT_EQ(restart.exit_code, 0) << restart.out;
    bool listed = false;
    for (const auto& a : restart.report["start"]["applied"])
      listed = listed || (a["item"] == c.applied && a["hardware"] == c.hardware);
    EXPECT_TRUE(listed) << restart.report["start"]["applied"].dump(1);
    const std::string after = Reading(board, c.item);
    EXPECT_NE(after.find(c.reads), std::string::npos) << after;
    if (c.programmed) {
      EXPECT_TRUE(c.programmed(*BoardFromFile(board))) << "not programmed by the start";
    }
  }
}

// What was only applied holds while the board runs, tool run after tool
// run, and is gone once the board is reset: the chips come out of reset
// with their own values and nothing was stored.
TEST_F(BoardToolRun, AnAppliedOnlyValueHoldsUntilTheRestart) {
  const std::string board = Path("board.json");
  auto reading = [&] { return Reading(board, "03020019"); };
  ASSERT_EQ(Other("itemtool", {"--board", board, "set", "03020019", "1.306V", "--apply"}).exit_code,
            0);
  EXPECT_NE(reading().find("1.306 V (index 30)"), std::string::npos) << reading();
  ASSERT_EQ(Tool({"--board", board, "wait", "60"}).exit_code, 0);
  EXPECT_NE(reading().find("1.306 V (index 30)"), std::string::npos) << reading();
  ASSERT_EQ(Tool({"--board", board, "restart"}).exit_code, 0);
  EXPECT_NE(reading().find("1.116 V (index 11)"), std::string::npos) << reading();
}

// The requests a start carries out, each sent by the tool a user sends it
// with: firmware setup through the item tool, ClearNV through an update.
TEST_F(BoardToolRun, TheStartCarriesOutTheRequestsLeftForIt) {
  const std::string board = Path("board.json");
  ASSERT_EQ(Other("itemtool", {"--board", board, "set", "Enter Bios Setting", "on", "--store",
                               "Fast Boot", "Auto", "--store"})
                .exit_code,
            0);
  EXPECT_EQ(Tool({"--board", board, "show"}).report["pending_requests"],
            nlohmann::json::array({"OsIndications bit 0"}));
  ToolRun restart = Tool({"--board", board, "restart"});
  ASSERT_EQ(restart.exit_code, 0) << restart.out;
  EXPECT_TRUE(restart.report["start"]["setup"].get<bool>());
  EXPECT_EQ(restart.report["start"]["requests"][0]["request"], "OsIndications bit 0");
  uint32_t indications = 1;
  EXPECT_TRUE(BoardFromFile(board)->Find<vexasim::VariableStore>()->ReadField(
      vexasim::VariableStore::Wide("OsIndications"), vexasim::kEfiGlobalVariableGuid, 0, 1,
      &indications));
  EXPECT_EQ(indications & 1, 0u) << "the request is cleared once carried out";
  EXPECT_TRUE(Tool({"--board", board, "show"}).report["pending_requests"].empty());

  // An update asking for ClearNV: the stored Fast Boot is gone after the
  // start, which runs the new image.
  ASSERT_EQ(Other("flashtool", {"demo-capsule", Path("demo.cap")}).exit_code, 0);
  ASSERT_EQ(Other("flashtool",
                  {"--board", board, "--quiet", "--flags", "clear-nv", "update", Path("demo.cap")})
                .exit_code,
            0);
  EXPECT_EQ(Tool({"--board", board, "show"}).report["pending_requests"],
            nlohmann::json::array({"ClearNV"}));
  restart = Tool({"--board", board, "restart"});
  ASSERT_EQ(restart.exit_code, 0) << restart.out;
  EXPECT_FALSE(restart.report["start"]["setup"].get<bool>());
  EXPECT_EQ(restart.report["start"]["requests"][0]["request"], "ClearNV");
  EXPECT_EQ(restart.report["start"]["firmware"]["version"], "04.12");
  const ToolRun fastBoot = Other("itemtool", {"--board", board, "get", "Fast Boot"});
  EXPECT_NE(fastBoot.out.find("Disabled"), std::string::npos) << fastBoot.out;
  EXPECT_EQ(Other("flashtool", {"--board", board, "info"}).report["installed"]["version"], "04.12");
}

// The Super I/O watchdog armed with the item tool counts down in the
// board's time, which passes only while the board runs: through the tool
// runs (the state file keeps its registers and each run resumes the
// countdown) and through `wait`. Run out, it resets the board; disarmed,
// it does nothing.
TEST_F(BoardToolRun, AnArmedWatchdogResetsTheBoardWhenItsTimeRunsOut) {
  const std::string board = Path("board.json");
  ASSERT_EQ(
      Other("itemtool", {"--board", board, "set", "Watch Dog Timer", "30", "--apply"}).exit_code,
      0);
  ToolRun wait = Tool({"--board", board, "wait", "10"});
  ASSERT_EQ(wait.exit_code, 0) << wait.out;
  EXPECT_EQ(wait.report["watchdog"]["timer"], 20);
  EXPECT_FALSE(wait.report.contains("start"));
  // Other runs in between cost the board milliseconds, not the countdown.
  ASSERT_EQ(Other("itemtool", {"--board", board, "get", "Fast Boot"}).exit_code, 0);
  ToolRun show = Tool({"--board", board, "show"});
  EXPECT_EQ(show.report["watchdog"],
            (nlohmann::json{{"armed", true}, {"timer", 20}, {"reset_by_timeout", false}}));

  // It runs out 20 s into this wait; the board runs the 5 s left restarted.
  wait = Tool({"--board", board, "wait", "25"});
  ASSERT_EQ(wait.exit_code, 0) << wait.out;
  EXPECT_EQ(wait.report["start"]["kind"], "watchdog");
  EXPECT_EQ(wait.report["clock"]["virtual_ms"], 5000);
  EXPECT_EQ(wait.report["clock"]["rtc"], "2026-12-31 00:00:35");
  show = Tool({"--board", board, "show"});
  EXPECT_EQ(show.report["start"]["kind"], "watchdog");
  EXPECT_EQ(show.report["watchdog"],
            (nlohmann::json{{"armed", false}, {"timer", 0}, {"reset_by_timeout", true}}));
  const ToolRun text = Tool({"--board", board, "show"}, false);
  EXPECT_NE(text.out.find("Watchdog: the board was reset by the watchdog's timeout"),
            std::string::npos)
      << text.out;

  // Disarmed before its time runs out: no reset.
  const std::string disarmed = Path("disarmed.json");
  ASSERT_EQ(
      Other("itemtool", {"--board", disarmed, "set", "Watch Dog Timer", "30", "--apply"}).exit_code,
      0);
  ASSERT_EQ(Tool({"--board", disarmed, "wait", "10"}).exit_code, 0);
  ASSERT_EQ(
      Other("itemtool", {"--board", disarmed, "set", "Watch Dog Timer", "0", "--apply"}).exit_code,
      0);
  wait = Tool({"--board", disarmed, "wait", "600"});
  ASSERT_EQ(wait.exit_code, 0) << wait.out;
  EXPECT_FALSE(wait.report.contains("start"));
  show = Tool({"--board", disarmed, "show"});
  EXPECT_EQ(show.report["start"]["kind"], "none");
  EXPECT_FALSE(show.report["watchdog"]["reset_by_timeout"].get<bool>());
}
#endif

// Nobody at the board: its real-time clock and energy counter go on for
// the time waited, once (a later run does not count the time again).
TEST_F(BoardToolRun, WaitLetsTheBoardsTimePass) {
  const std::string board = Path("board.json");
  ASSERT_EQ(Tool({"--board", board, "status"}).exit_code, 0);
  ASSERT_EQ(Tool({"--board", board, "wait", "0"}).exit_code, 0);
  auto expected = BoardFromFile(board);
  expected->Clock().Advance(3600 * 1000);
  const uint64_t energy = expected->MsrRead(0x611) & 0xFFFFFFFF;

  const ToolRun wait = Tool({"--board", board, "wait", "3600"});
  ASSERT_EQ(wait.exit_code, 0) << wait.out;
  EXPECT_EQ(wait.report["waited_s"], 3600);
  EXPECT_EQ(wait.report["clock"]["rtc"], "2026-12-31 01:00:00");
  EXPECT_EQ(Tool({"--board", board, "status"}).report["clock"]["rtc"], "2026-12-31 01:00:00");
  EXPECT_EQ(Tool({"--board", board, "status"}).report["clock"]["rtc"], "2026-12-31 01:00:00");
  EXPECT_EQ(BoardFromFile(board)->MsrRead(0x611) & 0xFFFFFFFF, energy);
  const ToolRun text = Tool({"--board", board, "wait", "1"}, false);
  EXPECT_NE(text.out.find("Waited:   1 s of the board's time"), std::string::npos) << text.out;
}

TEST_F(BoardToolRun, VersionAndHelpListTheCommands) {
  const ToolRun version = Tool({"--version"}, false);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("boardtool ", 0), 0u) << version.out;
  const ToolRun help = Tool({"--help"}, false);
  EXPECT_EQ(help.exit_code, 0);
  for (const char* command : {"status", "acpi-dump", "flash-read", "flash-write", "restart",
                              "power-cycle", "show", "wait"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

}  // namespace
}  // namespace vexatest::boardtool_run
