// The item tool's set command run as a person runs it: values read as the
// listing shows them, the core ratio commit, hardware faults told apart
// from bad values, a set that stops half way, and the documented examples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tool_process.h"

namespace vexatest::itemtool_set {
namespace {

// A bare number is the value as the listing shows it; the read-back of the
// set shows what the hardware took.
TEST(ItemToolSet, BareNumbersAreTheListingsValues) {
  struct Case {
    const char* item;
    const char* value;
    const char* display;  // the value set, as read back
  };
  const Case cases[] = {
      {"BCLK Frequency", "100", "100.00 MHz (index 6000)"},
      {"BCLK Frequency", "index:6000", "100.00 MHz (index 6000)"},
      {"DRAM VDD Voltage", "1.2", "1.200 V (index 80)"},
      {"DRAM VDD Voltage", "1", "1.000 V (index 40)"},
      {"Performance Core Ratio", "44", "44x (4400.00 MHz, index 8)"},
      {"Performance Core Ratio", "44x", "44x (4400.00 MHz, index 8)"},
      {"Performance Core Ratio", "4600 MHz", "46x (4600.00 MHz, index 10)"},
      {"CPU Load-line Calibration", "5", "Level 5"},
      {"PPT Limit[W]", "200", "200 W"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunItemTool({"--json", "set", c.item, c.value, "--apply"});
    ASSERT_EQ(run.exit_code, 0) << c.item << " " << c.value << ": " << run.out;
    EXPECT_EQ(ParseToolJson(run.out)["item"]["display"], c.display) << c.item << " " << c.value;
  }
  // A number that fits no value of the item is refused with its range in
  // the listing's units.
  const ToolRun refused = RunItemTool({"set", "BCLK Frequency", "6000", "--apply"});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_NE(refused.err.find("6000.00 MHz is out of range (range 40.00 MHz .. 538.00 MHz"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");
}

// A core ratio set for a group is committed in the same run, and the
// selection is put back, so the read-back shows that group's new ratio.
TEST(ItemToolSet, CoreRatiosAreCommittedForTheSelectedGroup) {
  const ToolRun run = RunItemTool({"--json", "set", "Physical performance core select", "1",
                                   "Performance Core Ratio", "44", "--apply"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const nlohmann::json doc = ParseToolJson(run.out);
  EXPECT_EQ(doc["item"]["display"], "44x (4400.00 MHz, index 8)");
  EXPECT_EQ(doc["set"]["matches"], true);
  EXPECT_EQ(doc["set"]["applied"][0], "MSR 0x1AD") << doc["set"].dump();

  // Stored, the committed ratios go to the firmware's settings instead.
  const std::string state = TempPath("ratio.json");
  std::remove(state.c_str());
  const ToolRun stored =
      RunItemTool({"--board", state, "set", "Performance Core Ratio", "50", "--store"});
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  EXPECT_NE(stored.out.find(", committed for core group 0\n  stored in firmware variable "
                            "VARSTORE_OCMR_SETTINGS_NAME"),
            std::string::npos)
      << stored.out;
  std::remove(state.c_str());
}

// When the board cannot tell the item's current state, the tool says so
// (exit 4) and sets nothing; the value given is not blamed.
TEST(ItemToolSet, UnreadableStateIsAFailureNotABadValue) {
  struct Case {
    const char* variant;
    const char* item;
    const char* value;
  };
  const Case cases[] = {
      {R"({"processor": {"faults": {"busy_polls": -1}}})", "Global Core SVID Voltage",
       "offset=-50mV"},
      {R"({"smbus": {"faults": {"bus_error": true}}})", "Actual VRM Core Voltage", "1.25 V"},
  };
  const std::string patch = TempPath("fault.json");
  for (const auto& c : cases) {
    WriteFile(patch, c.variant);
    const ToolRun run =
        RunItemTool({"--trace", "--variant", patch, "set", c.item, c.value, "--apply"});
    EXPECT_EQ(run.exit_code, 4) << c.item << ": " << run.err;
    EXPECT_NE(run.err.find("its current state cannot be read (failed); nothing was set"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("SetItem"), std::string::npos) << run.err;
  }
  std::remove(patch.c_str());
}

// An item that fails half way leaves the items before it set (and saved);
// the message and the JSON say which were set and which not.
TEST(ItemToolSet, AFailureHalfWayNamesWhatWasAndWasNotSet) {
  const std::string patch = TempPath("codes.json");
  const std::string state = TempPath("half.json");
  std::remove(state.c_str());
  WriteFile(patch, R"({"processor": {"faults": {"completion_codes": {"0x11": 7}}}})");
  const std::vector<std::string> args = {"--variant",    patch,
                                         "--board",      state,
                                         "set",          "Fast Boot",
                                         "Auto",         "Global Core SVID Voltage",
                                         "offset=-50mV", "RGB LED S0 Switch",
                                         "off",          "--store"};
  const ToolRun run = RunItemTool(args);
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_NE(run.err.find("030D0012 Global Core SVID Voltage: setting 'offset=-50mV': failed"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("\n  set before it, and kept: 10080003 Fast Boot\n"
                         "  not set: 13060040 RGB LED S0 Switch\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(RunItemTool({"--board", state, "get", "Fast Boot"}).out.find(" Auto "),
            std::string::npos);

  std::vector<std::string> json_args = args;
  json_args.insert(json_args.begin(), "--json");
  const nlohmann::json doc = ParseToolJson(RunItemTool(json_args).out);
  EXPECT_EQ(doc["were_set"], nlohmann::json::array({"0x10080003"}));
  EXPECT_EQ(doc["not_set"], nlohmann::json::array({"0x13060040"}));

  // A setting that answers every set with "not supported" is refused
  // before anything is set.
  std::remove(state.c_str());
  const ToolRun read_only = RunItemTool(
      {"--board", state, "set", "Fast Boot", "Auto", "New CPU Installed", "on", "--store"});
  EXPECT_EQ(read_only.exit_code, 4);
  EXPECT_NE(read_only.err.find("00070005 New CPU Installed is read-only"), std::string::npos)
      << read_only.err;
  EXPECT_EQ(read_only.out, "");
  EXPECT_NE(access(state.c_str(), F_OK), 0) << "the refused set saved the board";
  std::remove(patch.c_str());
}

// A caption a setting and a reading share picks the setting and says so.
TEST(ItemToolSet, ASharedCaptionSaysWhichItemWasPicked) {
  const ToolRun run = RunItemTool({"set", "CPU Fan", "on", "--apply"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Lines(run.out)[0],
            "'CPU Fan' names 04070010 (a setting), 06040013 (a reading); picked 04070010 (give "
            "the id for another)");
  const ToolRun near = RunItemTool({"get", "BCLK Freq"});
  EXPECT_EQ(near.exit_code, 2);
  EXPECT_NE(near.err.find("did you mean 'BCLK Frequency'?"), std::string::npos) << near.err;
}

// A command line as a shell splits it: blanks separate words, double
// quotes group them, '#' outside quotes starts a comment.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && c == '#') {
      break;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

std::string SourceFile(const std::string& path) {
  return ReadFile(std::string(VEXA_SOURCE_DIR) + "/" + path);
}

// Every example of the item tool in the READMEs and in --help runs, and a
// set among them changes the board.
TEST(ItemToolSet, EveryDocumentedExampleDoesWhatItSays) {
  const ToolRun help = RunItemTool({"--help"});
  ASSERT_EQ(help.exit_code, 0);
  const ToolRun set_help = RunItemTool({"set", "--help"});
  ASSERT_EQ(set_help.exit_code, 0);
  for (const char* told : {"words:", "bytes:", "index:", "--store", "--apply"})
    EXPECT_NE(set_help.out.find(told), std::string::npos) << told << " not in set --help";
  std::vector<std::vector<std::string>> examples;
  auto add = [&](const std::string& line, const std::string& program) {
    const std::vector<std::string> words = ShellWords(line);
    if (words.empty() || words[0] != program) return;
    examples.emplace_back(words.begin() + 1, words.end());
  };
  for (const std::string& line : Lines(help.out + set_help.out)) add(line, "itemtool");
  for (const std::string file : {"README.md", "tools/itemtool/README.md"})
    for (const std::string& line : Lines(SourceFile(file))) add(line, "build/x86/bin/itemtool");
  ASSERT_GE(examples.size(), 15u);

  const std::string state = TempPath("examples.json");
  std::remove(state.c_str());
  for (std::vector<std::string> args : examples) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    bool watch = false, set = false;
    for (auto& a : args) {
      if (a == "board.json" || a == "state.json") a = state;
      watch = watch || a == "--watch";
      set = set || a == "set";
    }
    if (watch) args.insert(args.end(), {"--count", "1"});
    const ToolRun run = RunItemTool(args);
    EXPECT_EQ(run.exit_code, 0) << shown << "\n" << run.err;
    if (!set) continue;
    EXPECT_EQ(run.out.find("nothing stored or applied: this item"), std::string::npos)
        << shown << run.out;
    // Each item stored or applied the value, or holds it for the items
    // after it; what can be read back is what was set.
    args.insert(args.begin(), "--json");
    const nlohmann::json doc = ParseToolJson(RunItemTool(args).out);
    ASSERT_TRUE(doc.contains("steps")) << shown;
    for (const auto& step : doc["steps"]) {
      const nlohmann::json& done = step["set"];
      EXPECT_TRUE(done["read_back"].is_null() || done["matches"] == true) << shown << done;
      EXPECT_TRUE(done.value("effective", "") != "never" || done["matches"] == true)
          << shown << done;
      EXPECT_TRUE(done.contains("effective")) << shown << done;
    }
  }
  std::remove(state.c_str());
}

}  // namespace
}  // namespace vexatest::itemtool_set
