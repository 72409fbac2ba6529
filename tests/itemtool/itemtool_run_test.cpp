// The built itemtool, run as a person or a script runs it: exit codes,
// output, the board state file and the traces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "commands.h"
#include "exit_codes.h"
#include "item_status.h"
#include "item_view.h"
#include "json_keys.h"
#include "tool_process.h"
#include "tool_readme.h"

namespace vexatest::itemtool_run {
namespace {

constexpr uint32_t kFastBoot = 0x10080003;
constexpr uint32_t kBootModeAfterG3 = 0x10080004;

ToolRun RunTool(const std::vector<std::string>& args) {
  return RunItemTool(args);
}

nlohmann::json ParseJson(const std::string& text) {
  return ParseToolJson(text);
}

// rfind with position 0 matches at the start of the line only, so the indent counts: list lines
// begin with two blanks, get and set lines with none. The first match wins, and no match gives an
// empty string, in which a later find fails as it should.
std::string LineOf(const std::string& text, const std::string& start) {
  for (const auto& line : Lines(text))
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

// A file in the tool's folder (a library that is not a provider, say).
std::string BesideTool(const std::string& name) {
  const std::string tool = ITEMTOOL_PATH;
  // If the path has no slash, npos + 1 wraps to 0 and the name is returned alone.
  return tool.substr(0, tool.find_last_of('/') + 1) + name;
}

using ItemToolRun = ProviderFixture;

// --help and the README list the exit codes of the tool's one table.
TEST_F(ItemToolRun, HelpAndReadmeListTheExitCodeTable) {
  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find(vexatools::ExitCodeHelp(itemtool::kExitCodes) + "\n"), std::string::npos)
      << help.out;
  EXPECT_EQ(vexatest::ReadmeBlock("itemtool", "Exit codes"),
            vexatools::ExitCodeMarkdown(itemtool::kExitCodes));
}

TEST_F(ItemToolRun, ListShowsGroupZeroWithItsValues) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, std::vector<std::string>{}}) {
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 7u) << run.out;
    EXPECT_EQ(lines[0], "Group 0x00 framework information");
    EXPECT_EQ(LineOf(run.out, "  00060001  Item flag"),
              "  00060001  Item flag                               64 (0x40)");
    // A setting that answers every set with "not supported".
    EXPECT_NE(LineOf(run.out, "  00070005  New CPU Installed").find(" off  "), std::string::npos);
    EXPECT_NE(LineOf(run.out, "  00070005  New CPU Installed").find("read-only"),
              std::string::npos);
    EXPECT_NE(LineOf(run.out, "  0006000C  (group header)"), "");
    EXPECT_NE(run.out.find("Group 0x04 fans\n  040600A0  (group header)"), std::string::npos);
  }
}

TEST_F(ItemToolRun, JsonListHoldsEveryRegisteredItemInOrder) {
  const ToolRun run = RunTool({"--json", "list"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json doc = ParseJson(run.out);
  ASSERT_TRUE(doc.contains("groups"));

  LoadProvider();
  std::vector<std::string> expected;
  for (uint32_t id : RegisteredIds()) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    expected.push_back(text);
  }
  std::vector<std::string> listed;
  for (const auto& group : doc["groups"]) {
    for (const auto& item : group["items"]) {
      listed.push_back(item["id"]);
      EXPECT_EQ(item["group"], group["group"]);
    }
  }
  EXPECT_EQ(listed, expected);

  const nlohmann::json& group0 = doc["groups"][0];
  EXPECT_EQ(group0["name"], "framework information");
  const nlohmann::json& flag = group0["items"][1];
  EXPECT_EQ(flag["caption"], "Item flag");
  EXPECT_EQ(flag["value"], 0x40);
  EXPECT_EQ(flag["status"], kStatusDone);
  EXPECT_TRUE(group0["items"][0]["caption"].is_null());
}

struct FailureCase {
  std::vector<std::string> args;
  int exit_code;
  const char* reason;
};

// Every failure gives its documented exit code, a message on standard
// error, and with --json a document holding the error instead.
TEST_F(ItemToolRun, FailuresGiveTheirExitCodeAsTextAndAsJson) {
  const std::string bad_json = TempPath("bad.json");
  WriteFile(bad_json, "{ not json");
  const std::string missing = TempPath("missing.json");
  std::remove(missing.c_str());
  const FailureCase cases[] = {
      {{"get", "No Such Item"}, 2, "no registered item has the caption 'No Such Item'"},
      {{"get", "0x12345678"}, 2, "id 12345678"},
      {{"set", "No Such Item", "1", "--store"}, 2, "No Such Item"},
      {{"set", "RGB LED S0 Switch", "maybe", "--apply"}, 3, "neither on (1) nor off (0)"},
      {{"set", "13060040", "2", "--store"}, 3, "neither on"},
      {{"set", "00070005", "1", "--store"},
       4,
       "read-only (it answers every set with \"not supported\")"},
      {{"set", "Fast Boot", "Auto"}, 1, "set changes nothing without --store"},
      {{"frobnicate"}, 1, "frobnicate"},
      {{"list", "--no-such-option"}, 1, "no-such-option"},
      {{"lsit"}, 1, "did you mean 'list'?"},
      {{"get", "Fats Boot"}, 2, "did you mean 'Fast Boot'?"},
      {{"set", "00070005"}, 1, "VALUE"},
      {{"set", "00070005", "1", "00060001"}, 1, "pairs of ITEM and VALUE"},
      {{"set", "Fast Boot", "Auto", "No Such Item", "1", "--apply"}, 2, "No Such Item"},
      {{"--provider", "/nonexistent/libSETUPITEMS32.so", "list"},
       5,
       "cannot load the item provider"},
      {{"--provider", BesideTool("libHWIO.so"), "list"}, 5, "is not an item provider"},
      {{"--variant", missing, "list"}, 5, "cannot read the board variant"},
      {{"--variant", bad_json, "list"}, 5, "not valid JSON"},
      {{"--board", bad_json, "list"}, 5, "not valid JSON"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";

    const ToolRun text = RunTool(c.args);
    EXPECT_EQ(text.exit_code, c.exit_code) << shown;
    EXPECT_NE(text.err.find(c.reason), std::string::npos) << shown << "\n" << text.err;

    std::vector<std::string> json_args = {"--json"};
    json_args.insert(json_args.end(), c.args.begin(), c.args.end());
    const ToolRun json = RunTool(json_args);
    EXPECT_EQ(json.exit_code, c.exit_code) << shown;
    EXPECT_EQ(json.err, "") << shown;
    const nlohmann::json doc = ParseJson(json.out);
    ASSERT_TRUE(doc.contains("error")) << shown << "\n" << json.out;
    EXPECT_NE(doc["error"].get<std::string>().find(c.reason), std::string::npos) << shown << "\n"
                                                                                 << json.out;
  }
  std::remove(bad_json.c_str());
}

// What a set did is what the board saw during the call: the firmware
// variable written (applied by the next restart), the device registers
// programmed, or nothing, whatever the operation bits asked for.
TEST_F(ItemToolRun, SetSaysWhatTheBoardSawItDo) {
  struct Case {
    std::vector<std::string> args;
    uint32_t operation;
    std::vector<std::string> stored;
    std::string applied;  // the first device programmed, or ""
    const char* effective;
    const char* line;  // the line under the set's own
  };
  const std::string vrm_rail = "SMBus device 0x22 register 0x23";
  const Case cases[] = {
      {{"Fast Boot", "Auto", "--store"},
       1,
       {"Setup offset 0x002, 1 byte"},
       "",
       "next restart",
       "  stored in firmware variable Setup offset 0x002, 1 byte: takes effect at the next "
       "restart"},
      {{"Fast Boot", "Auto", "--apply"},
       2,
       {},
       "",
       "never",
       "  nothing stored or applied: this item may take effect only with --store"},
      {{"Global Core SVID Voltage", "offset=-50mV", "--store"},
       1,
       {},
       "mailbox command 0x15 (domain 0)",
       "now",
       "  applied to mailbox command 0x15 (domain 0), mailbox command 0x11 (domain 0)"},
      {{"CPU Input Voltage", "1.85", "--store"},
       1,
       {},
       "",
       "never",
       "  nothing stored or applied: this item takes effect only with --apply"},
      {{"CPU Input Voltage", "1.85", "--store", "--apply"},
       3,
       {},
       vrm_rail,
       "now",
       "  applied to SMBus device 0x22 register 0x23, SMBus device 0x22 register 0x21, SMBus "
       "device 0x22 register 0xE4"},
      {{"PCH Core Voltage", "0.85", "--store"},
       1,
       {"VARSTORE_OCMR_SETTINGS_NAME offset 0x208, 2 bytes"},
       "",
       "next restart",
       "  stored in firmware variable VARSTORE_OCMR_SETTINGS_NAME offset 0x208, 2 bytes: takes "
       "effect at the next restart"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun text = RunTool(args);
    ASSERT_EQ(text.exit_code, 0) << shown << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_GE(lines.size(), 2u) << text.out;
    EXPECT_EQ(lines[1], c.line) << shown;
    EXPECT_EQ(text.out.find("takes effect at the next start"), std::string::npos) << text.out;

    args.insert(args.begin(), "--json");
    const nlohmann::json doc = ParseJson(RunTool(args).out);
    EXPECT_EQ(doc["set"]["operation"], c.operation) << shown;
    EXPECT_EQ(doc["set"]["stored"], c.stored) << shown;
    EXPECT_EQ(doc["set"]["effective"], c.effective) << shown;
    if (c.applied.empty())
      EXPECT_EQ(doc["set"]["applied"].size(), 0u) << shown << doc["set"].dump();
    else
      EXPECT_EQ(doc["set"]["applied"][0], c.applied) << shown << doc["set"].dump();
  }
}

// A set that asks neither to store nor to apply would change nothing: it is
// refused before the board is touched, and the message names both flags.
TEST_F(ItemToolRun, SetWithoutStoreOrApplyIsRefused) {
  const std::string state = TempPath("plain.json");
  std::remove(state.c_str());
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"--board", state, "set", "Fast Boot", "Auto"};
    if (json) args.insert(args.begin(), "--json");
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exit_code, 1);
    const std::string message = json ? ParseJson(run.out).value("error", "") : run.err;
    EXPECT_NE(message.find("--store"), std::string::npos) << message;
    EXPECT_NE(message.find("--apply"), std::string::npos) << message;
    EXPECT_NE(access(state.c_str(), F_OK), 0) << "the refused set made the state file";
  }
}

TEST_F(ItemToolRun, GetByCaptionOrIdShowsTheSameItem) {
  // Four routes to one item: the exact caption, the caption ignoring case, the full id, and an id
  // with 0x and no leading zeros.
  for (const char* key : {"Item flag", "item FLAG", "00060001", "0x60001"}) {
    const ToolRun run = RunTool({"get", key});
    EXPECT_EQ(run.exit_code, 0) << key << ": " << run.err;
    EXPECT_EQ(run.out.rfind("00060001  Item flag ", 0), 0u) << key << ": " << run.out;
    EXPECT_NE(run.out.find("64 (0x40)"), std::string::npos) << run.out;
  }
}

TEST_F(ItemToolRun, TraceShowsTheRunsDebugOutputAsLines) {
  const ToolRun run = RunTool({"--trace", "list"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "register item 000600A0"), lines.end())
      << run.err;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "to initialize item 00060001"), lines.end());
  // Traces are split into lines without carriage returns, so scripts can compare them whole, as
  // the two searches above do.
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  EXPECT_EQ(run.out.rfind("Group 0x00 framework information\n", 0), 0u);

  const ToolRun json = RunTool({"--json", "--trace", "get", "Item flag"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json doc = ParseJson(json.out);
  // With --json the traces go into the document, so standard output stays one JSON text. A missing
  // entry gives an empty list and fails the search below.
  const std::vector<std::string> traces = doc.value("traces", std::vector<std::string>{});
  EXPECT_NE(std::find(traces.begin(), traces.end(), "register item 000600A0"), traces.end())
      << json.out;
  EXPECT_EQ(doc["item"]["value"], 0x40);

  const ToolRun quiet = RunTool({"list"});
  EXPECT_EQ(quiet.err, "");
}

// A board whose integrated graphics is disabled hides the graphics rail's
// regulator tuning and keeps every other item the reference board shows.
TEST_F(ItemToolRun, VariantBuildsTheBoardFromThePatch) {
  const std::string patch = TempPath("variant.json");
  WriteFile(patch, R"({"graphics": {"vga_disabled": true}})");
  auto listedIds = [](const std::vector<std::string>& args) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::set<std::string> ids;
    const nlohmann::json doc = ParseJson(run.out);
    for (const auto& group : doc["groups"])
      for (const auto& item : group["items"]) ids.insert(item["id"].get<std::string>());
    return ids;
  };
  const std::set<std::string> reference = listedIds({"--json", "list"});
  const std::set<std::string> variant = listedIds({"--variant", patch, "--json", "list"});
  const std::set<std::string> graphicsTuning = {"0x0E08002A", "0x0E08002B", "0x0E070072",
                                                "0x0E010075"};
  std::set<std::string> hidden;
  std::set_difference(reference.begin(), reference.end(), variant.begin(), variant.end(),
                      std::inserter(hidden, hidden.end()));
  EXPECT_EQ(hidden, graphicsTuning);
  EXPECT_TRUE(std::includes(reference.begin(), reference.end(), variant.begin(), variant.end()));
  std::remove(patch.c_str());
}

// A stored setting lives in the board's non-volatile state: the next run
// that loads the same state file reads it back; a setting that was not
// stored does not survive.
TEST_F(ItemToolRun, BoardFileKeepsAStoredSettingForTheNextRun) {
  LoadProvider();
  ASSERT_TRUE(Registered(kFastBoot));
  UnloadProvider();

  const std::string stored = TempPath("stored.json");
  const std::string unstored = TempPath("unstored.json");
  std::remove(stored.c_str());
  std::remove(unstored.c_str());

  const ToolRun set = RunTool({"--board", stored, "set", "Fast Boot", "Auto", "--store"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_NE(LineOf(set.out, "10080003  Fast Boot").find(" Auto "), std::string::npos) << set.out;

  const ToolRun again = RunTool({"--board", stored, "--json", "get", "10080003"});
  ASSERT_EQ(again.exit_code, 0) << again.out;
  const nlohmann::json doc = ParseJson(again.out);
  EXPECT_EQ(doc["item"]["value"], 1);
  EXPECT_EQ(doc["item"]["display"], "Auto");

  const ToolRun fresh = RunTool({"--json", "get", "Fast Boot"});
  EXPECT_EQ(ParseJson(fresh.out)["item"]["display"], "Disabled");

  // Without --store the item keeps its value, in this run and the next,
  // and the set says it did nothing.
  const ToolRun unsaved =
      RunTool({"--board", unstored, "--json", "set", "Fast Boot", "Auto", "--apply"});
  ASSERT_EQ(unsaved.exit_code, 0) << unsaved.out;
  EXPECT_EQ(ParseJson(unsaved.out)["item"]["display"], "Disabled");
  EXPECT_EQ(ParseJson(unsaved.out)["set"]["effective"], "never");
  const ToolRun later = RunTool({"--board", unstored, "--json", "get", "Fast Boot"});
  EXPECT_EQ(ParseJson(later.out)["item"]["display"], "Disabled");

  std::remove(stored.c_str());
  std::remove(unstored.c_str());
}

// Several settings in one run go in order, each stored; a bad value in any
// of them refuses the whole command before the first item is set.
TEST_F(ItemToolRun, SetTakesSeveralPairsAndChecksThemAllFirst) {
  LoadProvider();
  ASSERT_TRUE(Registered(kFastBoot));
  ASSERT_TRUE(Registered(kBootModeAfterG3));
  UnloadProvider();

  const std::string state = TempPath("pairs.json");
  std::remove(state.c_str());
  const ToolRun refused = RunTool(
      {"--board", state, "set", "Fast Boot", "Auto", "Boot mode afer G3", "Turbo", "--store"});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_NE(refused.err.find("'Turbo' is not an option"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");

  const ToolRun set = RunTool({"--board", state, "--json", "set", "Fast Boot", "Auto",
                               "Boot mode afer G3", "Fast Boot", "--store"});
  ASSERT_EQ(set.exit_code, 0) << set.out;
  const nlohmann::json doc = ParseJson(set.out);
  ASSERT_EQ(doc["steps"].size(), 2u) << set.out;
  EXPECT_EQ(doc["steps"][0]["item"]["display"], "Auto");
  EXPECT_EQ(doc["steps"][1]["item"]["display"], "Fast Boot");
  EXPECT_EQ(doc["item"]["id"], "0x10080004");

  const ToolRun list = RunTool({"--board", state, "list"});
  EXPECT_NE(LineOf(list.out, "  10080003  Fast Boot").find(" Auto "), std::string::npos);
  EXPECT_NE(LineOf(list.out, "  10080004  Boot mode afer G3").find(" Fast Boot "),
            std::string::npos);
  std::remove(state.c_str());
}

// A request that is only written cannot be read back; the set itself is
// still done.
TEST_F(ItemToolRun, SetOfAWriteOnlyItemSucceedsThoughItsReadBackFails) {
  constexpr uint32_t kEnterSetup = 0x10070002;
  LoadProvider();
  ASSERT_TRUE(Registered(kEnterSetup));
  ASSERT_FALSE(itemtool::StatusOk(Get(kEnterSetup).status)) << "the item can be read back";
  UnloadProvider();

  const ToolRun run = RunTool({"set", "Enter Bios Setting", "on", "--store"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("set 10070002 Enter Bios Setting to on (operation 1"), std::string::npos)
      << run.out;
  const ToolRun json = RunTool({"--json", "set", "10070002", "1", "--store"});
  EXPECT_EQ(json.exit_code, 0);
  const nlohmann::json doc = ParseJson(json.out);
  EXPECT_EQ(doc["set"]["status"], kStatusDone);
  EXPECT_FALSE(doc.contains("error")) << json.out;
}

// Items that hand out more than one value fill the host's buffer; the tool
// shows what they wrote.
TEST_F(ItemToolRun, GetShowsTheBufferAnItemFilled) {
  constexpr uint32_t kCoreVoltage = 0x030D0012;  // three sub-item records and a terminator
  LoadProvider();
  ASSERT_TRUE(Registered(kCoreVoltage));
  UnloadProvider();

  const ToolRun run = RunTool({"--json", "get", "030D0012"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const nlohmann::json buffer = ParseJson(run.out)["item"]["buffer"];
  ASSERT_EQ(buffer.size(), 22u) << run.out;
  EXPECT_EQ(buffer[0], 0);   // key of the offset record
  EXPECT_EQ(buffer[7], 1);   // key of the target record
  EXPECT_EQ(buffer[14], 2);  // key of the mode record
  EXPECT_EQ(buffer[21], 0xFFFFFFFFu);

  const ToolRun text = RunTool({"get", "030D0012"});
  // Field by field, in millivolts.
  EXPECT_NE(text.out.find("offset 0 mV (index 999), target none (index 0), mode 0"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\n  buffer: 00000000 "), std::string::npos) << text.out;
}

// Exit status of a shell command line, its output dropped.
int Shell(const std::string& command) {
  // The brackets make the redirection cover the whole command line, background jobs included. A
  // redirection inside the command still takes effect, which the failed save test relies on. If
  // the shell does not exit normally the result is -1.
  const int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Tool() {
  // Quoted for the shell, with a blank at the end so that arguments can be appended directly. A
  // path with a single quote in it would end the quoting early.
  return std::string("'") + ITEMTOOL_PATH + "' ";
}

// A state file that is not this board's state is refused with exit code 5
// and left as it was; read-only commands never write the file at all.
TEST_F(ItemToolRun, StateFileIsRefusedWhenForeignAndNeverWrittenByReads) {
  const std::string state = TempPath("state.json");
  const std::string folder = TempPath("folder");
  ASSERT_EQ(Shell("mkdir -p '" + folder + "'"), 0);
  const std::string cases[] = {
      "{ not json", R"({"cmos": {"bytes": "zz"}})", R"({"flash": {"differences": [1]}})",
      R"({"settings": {"Fast Boot": 1}})", std::string(200000, '[') + std::string(200000, ']')};
  for (const std::string& text : cases) {
    WriteFile(state, text);
    const ToolRun run =
        RunTool({"--json", "--board", state, "set", "Fast Boot", "Auto", "--store"});
    EXPECT_EQ(run.exit_code, 5) << text.substr(0, 60);
    EXPECT_NE(ParseJson(run.out).value("error", "").find("left as it is"), std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFile(state), text) << "overwritten";
  }
  const ToolRun dir = RunTool({"--json", "--board", folder, "list"});
  EXPECT_EQ(dir.exit_code, 5);
  EXPECT_NE(ParseJson(dir.out).value("error", "").find("not a regular file"), std::string::npos);

  std::remove(state.c_str());
  for (const std::vector<std::string>& read :
       {std::vector<std::string>{"list"}, {"get", "Item flag"}, {"get", "No Such Item"}}) {
    std::vector<std::string> args = {"--board", state};
    args.insert(args.end(), read.begin(), read.end());
    RunTool(args);
    EXPECT_NE(access(state.c_str(), F_OK), 0) << read[0] << " made the state file";
  }
  // A refused set makes no file either; an empty file is a new board.
  EXPECT_EQ(RunTool({"--board", state, "set", "No Such Item", "1", "--store"}).exit_code, 2);
  EXPECT_NE(access(state.c_str(), F_OK), 0);
  WriteFile(state, "");
  EXPECT_EQ(RunTool({"--board", state, "set", "Fast Boot", "Auto", "--store"}).exit_code, 0);
  EXPECT_NE(ReadFile(state).find("\"cmos\""), std::string::npos);
  std::remove(state.c_str());
  Shell("rmdir '" + folder + "'");
}

// Two runs on one state file take turns: neither loses the other's setting.
TEST_F(ItemToolRun, ConcurrentSetsOnOneStateFileKeepBothSettings) {
  LoadProvider();
  ASSERT_TRUE(Registered(kFastBoot));
  ASSERT_TRUE(Registered(kBootModeAfterG3));
  UnloadProvider();
  const std::string state = TempPath("shared.json");
  for (int round = 0; round < 4; ++round) {
    std::remove(state.c_str());
    ASSERT_EQ(Shell(Tool() + "--board '" + state + "' set 'Fast Boot' Auto --store & " + Tool() +
                    "--board '" + state + "' set 'Boot mode afer G3' 'Fast Boot' --store & wait"),
              0);
    const nlohmann::json fast =
        ParseJson(RunTool({"--json", "--board", state, "get", "Fast Boot"}).out);
    const nlohmann::json g3 =
        ParseJson(RunTool({"--json", "--board", state, "get", "Boot mode afer G3"}).out);
    EXPECT_EQ(fast["item"]["display"], "Auto") << "round " << round;
    EXPECT_EQ(g3["item"]["display"], "Fast Boot") << "round " << round;
  }
  std::remove(state.c_str());
}

// A save that fails (here past a file-size limit) says why and keeps the old
// state file whole.
TEST_F(ItemToolRun, FailedSaveKeepsTheOldStateAndSaysWhy) {
  const std::string state = TempPath("limited.json");
  std::remove(state.c_str());
  ASSERT_EQ(RunTool({"--board", state, "set", "Fast Boot", "Auto", "--store"}).exit_code, 0);
  // Kept byte for byte, so that a half-written or emptied state file shows up in the comparison at
  // the end.
  const std::string before = ReadFile(state);
  const std::string out = TempPath("limited.out");
  // The limit holds for the shell and what it starts. Writing past it raises a signal that ends a
  // process by default, so exit code 5 shows that the tool gets the error back and reports it. The
  // output goes to a file here because Shell drops the rest.
  const int exit = Shell("ulimit -f 4; " + Tool() + "--json --board '" + state +
                         "' set 'Fast Boot' Disabled --store > '" + out + "'");
  EXPECT_EQ(exit, 5);
  EXPECT_NE(ParseJson(ReadFile(out)).value("error", "").find("File too large"), std::string::npos)
      << ReadFile(out);
  EXPECT_EQ(ReadFile(state), before);
  std::remove(out.c_str());
  std::remove(state.c_str());
}

// Variants with a wrongly typed value or a misspelt key, and non-UTF-8 file
// names, get a message and exit code 5; with --json one document.
TEST_F(ItemToolRun, BadVariantsAndFileNamesGetAMessage) {
  const std::string typed = TempPath("typed.json"), misspelt = TempPath("misspelt.json");
  WriteFile(typed, R"({"graphics": {"vga_disabled": "yes"}})");
  WriteFile(misspelt, R"({"graphics": {"vga_disabeld": true}})");
  const std::string folder = TempPath("variant_folder");
  ASSERT_EQ(Shell("mkdir -p '" + folder + "'"), 0);
  const FailureCase cases[] = {
      {{"--variant", typed, "list"}, 5, "graphics.vga_disabled: must be true or false"},
      {{"--variant", misspelt, "list"},
       5,
       "graphics.vga_disabeld: unknown key; did you mean vga_disabled?"},
      {{"--variant", folder, "list"}, 5, "folder"},
      {{"--variant", TempPath("\xff\xfe.json"), "list"}, 5, "No such file"},
      {{"--board", TempPath("\xff\xfe"), "--variant", folder, "list"}, 5, "folder"},
  };
  for (const FailureCase& c : cases) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[1];
    EXPECT_NE(ParseJson(run.out).value("error", "").find(c.reason), std::string::npos) << run.out;
  }
  std::remove(typed.c_str());
  std::remove(misspelt.c_str());
  Shell("rmdir '" + folder + "'");
}

// A read-back that differs from the value set is shown beside it, in text
// and JSON; it is information (some items read back differently by design),
// so the exit code stays 0.
TEST_F(ItemToolRun, SetShowsAReadBackThatDiffers) {
  constexpr uint32_t kTurboProfile = 0x0B060024;
  LoadProvider();
  ASSERT_TRUE(Registered(kTurboProfile));
  ASSERT_TRUE(Registered(kFastBoot));
  UnloadProvider();
  const ToolRun text = RunTool({"set", "Set Turbo Profile", "index:2", "--apply"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("\n  reads back 1, not the 2 set\n"), std::string::npos) << text.out;

  const nlohmann::json differs =
      ParseJson(RunTool({"--json", "set", "Set Turbo Profile", "index:2", "--apply"}).out);
  EXPECT_EQ(differs["set"]["value"], 2);
  EXPECT_EQ(differs["set"]["read_back"], 1);
  EXPECT_EQ(differs["set"]["matches"], false);

  const ToolRun stored = RunTool({"--json", "set", "Fast Boot", "Auto", "--store"});
  const nlohmann::json same = ParseJson(stored.out);
  EXPECT_EQ(same["set"]["read_back"], 1);
  EXPECT_EQ(same["set"]["matches"], true);
  const ToolRun storedText = RunTool({"set", "Fast Boot", "Auto", "--store"});
  EXPECT_EQ(storedText.out.find("reads back"), std::string::npos) << storedText.out;
}

// JSON documents carry their schema version, and values with a unit carry
// them in SI as well.
TEST_F(ItemToolRun, JsonGivesTheSchemaAndSiQuantities) {
  const struct {
    const char* item;
    double value;
    const char* unit;
  } cases[] = {{"BCLK Frequency", 100e6, "Hz"}, {"CPU Input Voltage", 1.8, "V"}};
  for (const auto& c : cases) {
    const nlohmann::json doc = ParseJson(RunTool({"--json", "get", c.item}).out);
    EXPECT_EQ(doc["schema"], itemtool::kJsonSchema);
    ASSERT_TRUE(doc["item"].contains("quantity")) << c.item;
    EXPECT_NEAR(doc["item"]["quantity"]["value"].get<double>(), c.value, c.value * 1e-9) << c.item;
    EXPECT_EQ(doc["item"]["quantity"]["unit"], c.unit) << c.item;
  }
  EXPECT_EQ(ParseJson(RunTool({"--json", "get", "No Such Item"}).out)["schema"], 1);
  // A ratio is its multiplier and the clock it gives, not only an index.
  const nlohmann::json ratio = ParseJson(RunTool({"--json", "get", "Performance Core Ratio"}).out);
  EXPECT_EQ(
      ratio["item"]["ratio"],
      (nlohmann::json{{"multiplier", 58}, {"frequency", {{"value", 5800000}, {"unit", "kHz"}}}}))
      << ratio["item"].dump(1);
  const nlohmann::json version = ParseJson(RunTool({"--json", "--version"}).out);
  EXPECT_EQ(version["tool"], "itemtool");
  EXPECT_EQ(version["schema"], itemtool::kJsonSchema);
}

// Every key the tool prints in JSON is snake_case. The `sensors -j` layout
// keeps lm-sensors' own keys (the chip, "Adapter", the sensors' labels), so
// programs that read that layout read this one; each sensor's keys
// (temp1_input, fan1_min) are snake_case there too.
TEST_F(ItemToolRun, EveryJsonKeyIsSnakeCase) {
  const std::string profile = TempPath("profile.json"), board = TempPath("board.json"),
                    variant = TempPath("variant.json");
  WriteFile(variant, R"({"flash_services": {"polcy_active": false}})");
  // The order matters: export writes the profile that the import two lines on reads, and the set
  // gives that board a state to compare with. The misspelt key in the variant is there to bring up
  // an error document.
  const std::vector<std::vector<std::string>> runs = {
      {"list"},
      {"list", "--changed"},
      {"get", "BCLK Frequency"},
      {"get", "Global Core SVID Voltage"},
      {"get", "No Such Item"},
      {"--board", board, "set", "Fast Boot", "Auto", "--store"},
      {"set", "Fast Boot", "no such value"},
      {"export", profile},
      {"--board", board, "import", profile, "--dry-run"},
      {"--variant", variant, "list"},
      {"--no-such-option"},
  };
  for (const std::vector<std::string>& args : runs) {
    std::vector<std::string> words = {"--json"};
    words.insert(words.end(), args.begin(), args.end());
    const ToolRun run = RunTool(words);
    // The function returns the offending keys, so comparing with an empty list prints them when
    // the check fails.
    EXPECT_EQ(KeysNotSnakeCase(ParseJson(run.out)), std::vector<std::string>{})
        << words[1] << " " << (args.size() > 1 ? args[1] : "");
  }
  EXPECT_EQ(KeysNotSnakeCase(ParseJson(ReadFile(profile))), std::vector<std::string>{});
  // Held in a named value because items() in the loop refers to it.
  const nlohmann::json sensors = ParseJson(RunTool({"--json", "sensors"}).out);
  for (const auto& [chip, features] : sensors.items()) {
    for (const auto& [label, sensor] : features.items()) {
      // "Adapter" is a plain string beside the sensors and has no keys of its own to check.
      if (sensor.is_object()) {
        EXPECT_EQ(KeysNotSnakeCase(sensor), std::vector<std::string>{}) << label;
      }
    }
  }
  for (const std::string& f : {profile, board, variant}) std::remove(f.c_str());
}

// list --changed shows the settings whose value is not what a freshly
// started board reads, and only those.
TEST_F(ItemToolRun, ListChangedShowsOnlySettingsOffTheirDefault) {
  LoadProvider();
  ASSERT_TRUE(Registered(kFastBoot));
  UnloadProvider();
  const std::string state = TempPath("changed.json");
  std::remove(state.c_str());
  auto changedIds = [&] {
    std::set<std::string> ids;
    const nlohmann::json doc =
        ParseJson(RunTool({"--json", "--board", state, "list", "--changed"}).out);
    for (const auto& group : doc["groups"])
      for (const auto& item : group["items"]) {
        EXPECT_NE(item["value"], item["start_value"]) << item["caption"];
        EXPECT_TRUE(item["kind"] == "range" || item["kind"] == "two-state" ||
                    item["kind"] == "options" || item.contains("fields"))
            << item["caption"] << " " << item["kind"];
        ids.insert(item["id"].get<std::string>());
      }
    return ids;
  };
  // A freshly started board, the reference or a variant, has changed
  // nothing: the descriptors' defaults (8x, 0.600 V) are not its values.
  EXPECT_EQ(changedIds(), std::set<std::string>());
  const std::string variant = TempPath("changed_variant.json");
  WriteFile(variant, R"({"graphics": {"present": false}})");
  const ToolRun fresh = RunTool({"--variant", variant, "list", "--changed"});
  EXPECT_EQ(fresh.out, "every setting has its value at start\n") << fresh.out << fresh.err;
  ASSERT_EQ(RunTool({"--board", state, "set", "Fast Boot", "Auto", "--store"}).exit_code, 0);
  EXPECT_EQ(changedIds(), std::set<std::string>{"0x10080003"});
  const ToolRun changed = RunTool({"--board", state, "list", "--changed"});
  EXPECT_NE(changed.out.find("Auto                        0 Disabled, 1 Auto; at start Disabled\n"),
            std::string::npos)
      << changed.out;
  std::remove(state.c_str());
  std::remove(variant.c_str());
}

// A profile exported from one board sets the same values on another; every
// value is checked first, and a profile with one refused value sets nothing.
TEST_F(ItemToolRun, ProfilesExportAndImportWithEveryValueCheckedFirst) {
  LoadProvider();
  ASSERT_TRUE(Registered(kFastBoot));
  ASSERT_TRUE(Registered(kBootModeAfterG3));
  UnloadProvider();
  const std::string from = TempPath("from.json"), to = TempPath("to.json");
  const std::string profile = TempPath("profile.json"), bad = TempPath("bad_profile.json");
  for (const std::string& f : {from, to, profile}) std::remove(f.c_str());
  ASSERT_EQ(RunTool({"--board", from, "set", "Fast Boot", "Auto", "--store"}).exit_code, 0);
  ASSERT_EQ(RunTool({"--board", from, "export", profile}).exit_code, 0);
  const nlohmann::json exported = ParseJson(ReadFile(profile));
  ASSERT_TRUE(exported["items"].is_array());
  bool listed = false;
  for (const auto& item : exported["items"])
    if (item["id"] == "0x10080003") {
      listed = true;
      EXPECT_EQ(item["caption"], "Fast Boot");
      EXPECT_EQ(item["value"], "index:1");
    }
  EXPECT_TRUE(listed);

  const ToolRun dry = RunTool({"--json", "--board", to, "import", profile, "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.out;
  const nlohmann::json changes = ParseJson(dry.out)["changes"];
  ASSERT_EQ(changes.size(), 1u) << dry.out;
  EXPECT_EQ(changes[0]["id"], "0x10080003");
  EXPECT_NE(access(to.c_str(), F_OK), 0) << "a dry run wrote the state file";

  // One good change and one refused value: nothing is set.
  WriteFile(bad, R"({"format": "vexa-item-profile-1", "items": [
      {"id": "0x10080003", "value": 1},
      {"id": "0x10080004", "value": "Turbo"}]})");
  const ToolRun refused = RunTool({"--json", "--board", to, "import", bad, "--store"});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_NE(ParseJson(refused.out).value("error", "").find("'Turbo' is not an option"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(access(to.c_str(), F_OK), 0) << "a refused import wrote the state file";
  WriteFile(bad,
            R"({"format": "vexa-item-profile-1", "items": [{"id": "0x7F7F7F7F", "value": 1}]})");
  EXPECT_EQ(RunTool({"--board", to, "import", bad}).exit_code, 2);
  WriteFile(bad, R"({"cmos": {}})");
  EXPECT_EQ(RunTool({"--board", to, "import", bad}).exit_code, 1);

  ASSERT_EQ(RunTool({"--board", to, "import", profile, "--store"}).exit_code, 0);
  EXPECT_EQ(
      ParseJson(RunTool({"--json", "--board", to, "get", "Fast Boot"}).out)["item"]["display"],
      "Auto");
  EXPECT_NE(
      RunTool({"--board", to, "import", profile, "--dry-run"}).out.find("has its value already"),
      std::string::npos);
  for (const std::string& f : {from, to, profile, bad}) std::remove(f.c_str());
}

TEST_F(ItemToolRun, FanItemsByName) {
  ToolRun run = RunTool({"get", "SYS fan PWM-DC"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("04070078"), std::string::npos) << run.out;
  const std::string board = TempPath("board.json");
  run = RunTool({"--board", board, "set", "AUX2 Fan", "1", "--store"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = RunTool({"--board", board, "get", "aux2 fan"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("on"), std::string::npos) << run.out;
  std::remove(board.c_str());
}

// Items that take their input from the host's buffer get a list of words
// or bytes; a bad list sets nothing.
TEST_F(ItemToolRun, BufferInputsForTheFanSourcesAndSwitches) {
  ToolRun run = RunTool({"--trace", "set", "SIO Fan Source", "words:1 50 0 60", "--apply"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("Fan 1 Bank = 0x1, Temperature = 50."), std::string::npos) << run.err;
  run = RunTool({"--trace", "set", "AUX1 Fan Low Speed Control Switch", "bytes:0,1", "--apply"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("PWM MODE"), std::string::npos) << run.err;
  run = RunTool({"--trace", "set", "SIO Fan Source", "words:1 300x", "--apply"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err.find("SW Call SetItem"), std::string::npos) << run.err;
  run = RunTool({"set", "AUX1 Fan Low Speed Control Switch", "bytes:256", "--apply"});
  EXPECT_EQ(run.exit_code, 3);
  // A list longer than the host's buffer is refused whole, not cut.
  std::string words = "words:";
  for (int i = 0; i < 257; ++i) words += "1 ";
  run = RunTool({"--trace", "set", "SIO Fan Source", words, "--apply"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("the list is 1028 bytes, longer than the item's 1024-byte buffer"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("SW Call SetItem"), std::string::npos) << run.err;
}

// The PMIC items are shown for every module whose PMIC is present, and the
// module selection is put back afterwards.
TEST_F(ItemToolRun, ListShowsThePmicItemsPerModule) {
  const std::string patch = TempPath("modules.json");
  // Module 3 gets a register value of its own, so its voltage differs from module 1 and a listing
  // that repeated one module's reading would be noticed.
  WriteFile(patch, R"({"pmic": {"0x4B": {"registers": {"0x21": "0x50"}}}})");
  const ToolRun run = RunTool({"--variant", patch, "list"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  size_t vdd = 0;
  while (vdd < lines.size() && lines[vdd].rfind("  030E0016  DRAM VDD Voltage", 0) != 0) ++vdd;
  // Fails both when the item was not found and when fewer than two lines follow it, and so guards
  // the indexes below.
  ASSERT_LT(vdd + 2, lines.size()) << run.out;
  EXPECT_NE(lines[vdd].find("1.100 V (index 60)"), std::string::npos) << lines[vdd];
  EXPECT_EQ(lines[vdd + 1], "              module 1 (0x49): 1.100 V (index 60)");
  // Index 40 is 800 + 40 * 5 = 1000 mV, against 60 and 1100 mV for module 1.
  EXPECT_EQ(lines[vdd + 2], "              module 3 (0x4B): 1.000 V (index 40)");
  // 255 selects all modules. Seeing it after the per-module readings shows that the selection was
  // restored.
  EXPECT_NE(run.out.find("  030E001A  pmic select                             255 (0xFF)\n"
                         "              all modules\n"),
            std::string::npos);

  const ToolRun json = RunTool({"--variant", patch, "--json", "list"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json doc = ParseJson(json.out);
  // Set once the item turns up, since the checks inside the loop would otherwise be passed over
  // silently.
  bool found = false;
  for (const auto& group : doc["groups"]) {
    for (const auto& item : group["items"]) {
      if (item["id"] == "0x030E0016") {
        found = true;
        EXPECT_EQ(item["selection"], 0xFF);
        ASSERT_EQ(item["modules"].size(), 2u);
        EXPECT_EQ(item["modules"][0]["module"], 1);
        EXPECT_EQ(item["modules"][0]["value"], 60);
        EXPECT_EQ(item["modules"][1]["module"], 3);
        EXPECT_EQ(item["modules"][1]["value"], 40);
      }
      if (item["id"] == "0x030E001A") {
        EXPECT_EQ(item["value"], 0xFF);
      }
    }
  }
  EXPECT_TRUE(found);
  std::remove(patch.c_str());
}

// A set whose board state could not be saved afterwards sets nothing: the
// run is refused before the first item, and the state file stays as it was.
TEST_F(ItemToolRun, SetWhoseStateCannotBeSavedSetsNothing) {
  const std::string state = TempPath("kept.json"), out = TempPath("kept.out");
  struct Case {
    const char* what;
    std::string setup;  // shell commands after the first save
    std::string limit;  // run before the tool, in its shell
    const char* reason;
  };
  const Case cases[] = {
      {"read-only state file", "chmod a-w '" + state + "'", "", "read-only"},
      {"file-size limit", "", "ulimit -f 4; ", "File too large"},
  };
  for (const Case& c : cases) {
    std::remove(state.c_str());
    ASSERT_EQ(RunTool({"--board", state, "set", "Fast Boot", "Auto", "--store"}).exit_code, 0);
    const std::string before = ReadFile(state);
    if (!c.setup.empty()) {
      ASSERT_EQ(Shell(c.setup), 0);
    }
    const int exit = Shell(c.limit + Tool() + "--board '" + state +
                           "' set 'Fast Boot' Disabled --store > '" + out + "' 2>&1");
    const std::string said = ReadFile(out);
    EXPECT_EQ(exit, 5) << c.what;
    EXPECT_NE(said.find("could not be saved, so nothing was done"), std::string::npos)
        << c.what << ": " << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(said.find("set 10080003"), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(ReadFile(state), before) << c.what;
    Shell("chmod u+w '" + state + "'");
  }
  std::remove(out.c_str());
  std::remove(state.c_str());
}

// A reader holds the state file's lock only while it loads: a sensors watch
// that runs on does not keep a set out. A writer that finds the file locked
// says so, waits up to --wait and then gives up with exit code 5.
TEST_F(ItemToolRun, LongReadersDoNotKeepWritersOutAndWritersWaitWithALimit) {
  const std::string state = TempPath("watched.json"), err = TempPath("watched.err");
  std::remove(state.c_str());
  ASSERT_EQ(RunTool({"--board", state, "set", "Fast Boot", "Auto", "--store"}).exit_code, 0);
  const auto timed = [&](const std::string& command, double* seconds) {
    const auto start = std::chrono::steady_clock::now();
    const int exit = Shell("{ " + command + "; } 2> '" + err + "'");
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return exit;
  };
  double seconds = 0;
  // The watch refreshes for 4 s; the set starts 0.3 s into it.
  EXPECT_EQ(timed(Tool() + "--board '" + state + "' sensors --watch 4 --count 2 >/dev/null & " +
                      "sleep 0.3; " + Tool() + "--board '" + state +
                      "' --wait 2 set 'Fast Boot' Disabled --store; r=$?; kill $!; exit $r",
                  &seconds),
            0)
      << ReadFile(err);
  EXPECT_LT(seconds, 2.0) << "the set waited for the watch";
  EXPECT_EQ(
      ParseJson(RunTool({"--json", "--board", state, "get", "Fast Boot"}).out)["item"]["display"],
      "Disabled");

  // Another run holds the file for writing: a set waits 1 s, then gives up.
  EXPECT_EQ(timed("flock -o -x '" + state + "' sleep 3 & sleep 0.3; " + Tool() + "--board '" +
                      state + "' --wait 1 set 'Fast Boot' Auto --store; r=$?; kill $!; exit $r",
                  &seconds),
            5);
  const std::string said = ReadFile(err);
  EXPECT_NE(said.find("is in use by another run; waiting up to 1 s for it"), std::string::npos)
      << said;
  EXPECT_NE(said.find("still in use by another run after 1 s"), std::string::npos) << said;
  EXPECT_GE(seconds, 1.2);
  EXPECT_LT(seconds, 2.9);
  EXPECT_EQ(
      ParseJson(RunTool({"--json", "--board", state, "get", "Fast Boot"}).out)["item"]["display"],
      "Disabled");
  std::remove(err.c_str());
  std::remove(state.c_str());
}

// A profile exported to the board state file would replace the board's
// state with the profile: refused, by any name of the file.
TEST_F(ItemToolRun, ExportToTheBoardStateFileIsRefused) {
  const std::string state = TempPath("exported.json"), link = TempPath("exported-link.json");
  std::remove(state.c_str());
  std::remove(link.c_str());
  ASSERT_EQ(RunTool({"--board", state, "set", "Fast Boot", "Auto", "--store"}).exit_code, 0);
  ASSERT_EQ(Shell("ln -s '" + state + "' '" + link + "'"), 0);
  const std::string before = ReadFile(state);
  for (const std::string& file : {state, link}) {
    const ToolRun run = RunTool({"--json", "--board", state, "export", file});
    EXPECT_EQ(run.exit_code, 1) << file;
    EXPECT_NE(ParseJson(run.out).value("error", "").find("is the board state file"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFile(state), before) << file;
  }
  std::remove(link.c_str());
  std::remove(state.c_str());
}

// A profile value past every number the tool holds is refused as it
// stands, never wrapped into another value (2^64 - 1 is not -1).
TEST_F(ItemToolRun, ProfileValuesPastEveryRangeAreRefusedAsWritten) {
  const std::string profile = TempPath("extreme.json");
  struct Case {
    const char* value;  // JSON text
    const char* said;
  };
  const Case cases[] = {
      {"1e308", "\"value\" must be a whole number or a text, not 1e+308"},
      {"-1e308", "\"value\" must be a whole number or a text, not -1e+308"},
      {"18446744073709551615", "'18446744073709551615'"},
  };
  for (const Case& c : cases) {
    WriteFile(profile, std::string(R"({"format": "vexa-item-profile-1", "items": [)") +
                           R"({"id": "0x10080003", "caption": "Fast Boot", "value": )" + c.value +
                           "}]}");
    const ToolRun run = RunTool({"import", profile, "--dry-run"});
    EXPECT_EQ(run.exit_code, 3) << c.value;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.value << ": " << run.err;
  }
  std::remove(profile.c_str());
}

}  // namespace
}  // namespace vexatest::itemtool_run

namespace vexatest::itemtool_run {
namespace {

// The hardware time of each item call is the board clock's advance during
// it: the mailbox items wait for the mailbox, the first power sample counts
// energy for a second, a plain firmware-variable item costs nothing; the
// listing's total is the sum of its items.
TEST_F(ItemToolRun, TimingGivesEachItemCallsHardwareTime) {
  const ToolRun json = RunTool({"--json", "list"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json doc = ParseJson(json.out);
  uint64_t sum = 0;
  std::map<std::string, uint64_t> ms;
  for (const auto& group : doc["groups"])
    for (const auto& item : group["items"]) {
      sum += item["hardware_ms"].get<uint64_t>();
      ms[item["id"]] = item["hardware_ms"];
    }
  EXPECT_EQ(doc["hardware_ms"], sum);
  EXPECT_GE(ms["0x0B060082"], 1000u);  // PPT Value[W]
  EXPECT_GT(ms["0x030D0012"], 0u);     // Global Core SVID Voltage, through the mailbox
  EXPECT_EQ(ms["0x10080003"], 0u);     // Fast Boot, a variable field

  const ToolRun text = RunTool({"--timing", "list"});
  EXPECT_NE(text.out.find("\nhardware time of the listing on the board: " + std::to_string(sum) +
                          " ms\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(LineOf(text.out, "  0B060082  PPT Value[W]")
                .find("  [" + std::to_string(ms["0x0B060082"]) + " ms]"),
            std::string::npos);
  const ToolRun get = RunTool({"--json", "get", "PPT Value[W]"});
  EXPECT_EQ(ParseJson(get.out)["item"]["hardware_ms"], ms["0x0B060082"]);
  EXPECT_EQ(RunTool({"list"}).out.find(" ms]"), std::string::npos);
}

}  // namespace
}  // namespace vexatest::itemtool_run
