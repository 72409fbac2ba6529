// Profiles: an export holds every setting in the form set takes, an import
// of it restores what the listing showed, and a profile that does not fit
// the board is refused with a reason (or its missing items skipped).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "commands.h"
#include "tool_process.h"

namespace vexatest::item_profiles {
namespace {

// The item tool's commands run in this process on the fixture's board, which
// keeps its device registers from one run to the next as a real board does
// between two loads of the provider.
class ProfileRoundTrip : public ProviderFixture {
 protected:
  nlohmann::json RunJson(itemtool::Request request, int expected_code = itemtool::kExitOk) {
    itemtool::RunOptions options;
    options.json = true;
    std::ostringstream out, err;
    const int code = itemtool::Run(options, request, out, err);
    EXPECT_EQ(code, expected_code) << out.str() << err.str();
    return nlohmann::json::parse(out.str(), nullptr, false);
  }

  // Every item's value as the listing shows it, with one entry per module
  // for the memory PMIC items; readings (sensors) change on their own.
  std::map<std::string, std::string> Listing() {
    itemtool::Request list;
    list.command = itemtool::Command::kList;
    std::map<std::string, std::string> shown;
    const nlohmann::json listing = RunJson(list);
    for (const auto& group : listing["groups"])
      for (const auto& item : group["items"]) {
        // "PPT PS Flag" reports whether the power limits in force match the
        // mode; setting it does nothing, so no profile restores it.
        if (item["kind"] == "sensor" || item["id"] == "0x0B060083") continue;
        shown[item["id"]] = item["display"].dump() + item.value("fields", nlohmann::json()).dump();
        if (item.contains("modules"))
          for (const auto& m : item["modules"])
            shown[item["id"].get<std::string>() + " module " + m["module"].dump()] =
                m["display"].dump();
      }
    return shown;
  }
};

// A value other than `item`'s present one, in a form set takes whatever a
// bare number means: an option's caption, on/off, a quantity with its unit,
// the fields by name. Empty when the item has no other value so written.
// `shift` moves a range's value further (one value per memory module).
std::string OtherValue(const nlohmann::json& item, int shift = 0) {
  const int value = item["value"];
  if (item["kind"] == "two-state") return value == 0 ? "on" : "off";
  if (item["kind"] == "options") {
    // "0 Level 1, 1 Level 2, ..."; the next option's caption.
    const std::string range = item["range"];
    const std::string marker = std::to_string((value + 1) % item["count"].get<int>()) + " ";
    const size_t at = range.find(marker);
    if (at != 0 && (at == std::string::npos || range.compare(at - 2, 2, ", ") != 0)) return "";
    const size_t end = range.find_first_of(",;", at);
    return range.substr(at + marker.size(), end - at - marker.size());
  }
  if (item["kind"] == "range" && item.contains("physical")) {
    const int next =
        value + 1 + shift < item["count"].get<int>() ? value + 1 + shift : value - 1 - shift;
    const long long physical =
        item["minimum"].get<long long>() + next * item["step"].get<long long>();
    return std::to_string(physical) + " " + item["physical"]["unit"].get<std::string>();
  }
  if (item["kind"] == "raw" && item.contains("fields")) return "offset=-25mV";
  return "";
}

// Items of every kind changed, exported, the board started afresh and the
// profile imported: the listing is the one before, module by module.
TEST_F(ProfileRoundTrip, ImportOfAnExportRestoresTheWholeListing) {
  const std::string profile = TempPath("round_trip.json");
  itemtool::Request list;
  list.command = itemtool::Command::kList;
  const std::map<std::string, std::string> fresh = Listing();
  std::map<std::string, int> changed_kinds;
  itemtool::Request all;
  all.command = itemtool::Command::kSet;
  all.apply = all.store = true;
  const nlohmann::json listing = RunJson(list);
  for (const auto& group : listing["groups"])
    for (const auto& item : group["items"]) {
      const std::string value = OtherValue(item);
      const std::string kind = item["kind"];
      if (value.empty() || changed_kinds[kind] >= 20) continue;
      itemtool::Request set;
      set.command = itemtool::Command::kSet;
      set.apply = set.store = true;
      std::vector<std::string> modules = {""};
      if (item.contains("modules")) {
        modules.clear();
        for (const auto& m : item["modules"]) modules.push_back(m["module"].dump());
      }
      for (const std::string& module : modules) {
        set.settings.clear();
        if (!module.empty()) set.settings = {"pmic select", module};
        set.settings.push_back(item["id"]);
        set.settings.push_back(module.empty() ? value : OtherValue(item, std::stoi(module)));
        // Some settings are refused on this board (a value the item does
        // not take now): the others are enough. Each is tried on its own
        // first, then all are set in one load of the provider, as import
        // sets them.
        itemtool::RunOptions options;
        std::ostringstream out, err;
        if (itemtool::Run(options, set, out, err) != itemtool::kExitOk) continue;
        ++changed_kinds[kind];
        all.settings.insert(all.settings.end(), set.settings.begin(), set.settings.end());
      }
    }
  UseBoard(vexasim::ReferenceBoardConfig());
  RunJson(all);
  const std::map<std::string, std::string> before = Listing();
  size_t differ = 0, module_differ = 0;
  for (const auto& [key, display] : before)
    if (fresh.at(key) != display) {
      ++differ;
      if (key.find(" module ") != std::string::npos) ++module_differ;
    }
  EXPECT_GE(differ, 20u);
  EXPECT_GE(module_differ, 2u);
  EXPECT_GE(changed_kinds["raw"], 1);

  itemtool::Request exporting;
  exporting.command = itemtool::Command::kExport;
  exporting.file = profile;
  RunJson(exporting);
  UseBoard(vexasim::ReferenceBoardConfig());
  ASSERT_EQ(Listing(), fresh);
  itemtool::Request importing;
  importing.command = itemtool::Command::kImport;
  importing.file = profile;
  importing.store = importing.apply = true;
  RunJson(importing);
  const std::map<std::string, std::string> after = Listing();
  for (const auto& [key, display] : before) EXPECT_EQ(after.at(key), display) << key;
  std::remove(profile.c_str());
}

// An export writes indexes as "index:N" and structured values by field; an
// import takes those and the bare numbers of older profiles alike.
TEST(ItemProfileFile, IndexesAreExplicitAndOldProfilesStillImport) {
  const std::string profile = TempPath("explicit.json");
  ASSERT_EQ(RunItemTool({"export", profile}).exit_code, 0);
  const nlohmann::json exported = nlohmann::json::parse(ReadFile(profile));
  std::map<std::string, std::string> values;
  for (const auto& item : exported["items"])
    values[item["id"].get<std::string>() + (item.contains("module") ? item["module"].dump() : "")] =
        item["value"];
  EXPECT_EQ(values["0x10080003"], "index:0");
  EXPECT_EQ(values["0x030D0012"], "offset=0 mV target=none mode=0");
  EXPECT_EQ(values["0x030E00161"], "index:60");
  EXPECT_EQ(values["0x030E00163"], "index:60");

  const std::string board = TempPath("explicit_board.json");
  std::remove(board.c_str());
  WriteFile(profile, R"({"format": "vexa-item-profile-1", "items": [
      {"id": "0x10080003", "value": 1}, {"id": 268959748, "value": "index:1"}]})");
  const ToolRun run = RunItemTool({"--board", board, "import", profile, "--store"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(RunItemTool({"--board", board, "get", "Fast Boot"}).out.find("Auto"),
            std::string::npos);
  const ToolRun mode = RunItemTool({"--json", "--board", board, "get", "0x10080004"});
  EXPECT_EQ(nlohmann::json::parse(mode.out)["item"]["value"], 1) << mode.out;
  std::remove(profile.c_str());
  std::remove(board.c_str());
}

struct RefusedProfile {
  const char* name;
  const char* items;  // the "items" array, or a whole document when it starts with '{'
  int exit_code;
  const char* reason;
};

// A profile that does not fit is refused as a JSON document with the reason,
// nothing set and no board file made.
TEST(ItemProfileFile, RefusedProfilesSayWhyAndSetNothing) {
  const RefusedProfile cases[] = {
      {"id of another type", R"([{"id": true, "value": 1}])", 2, "entry 1: no \"id\""},
      {"item the board lacks", R"([{"id": "0x7F7F7F7F", "caption": "Warp Drive", "value": 1}])", 2,
       "Warp Drive: this board has no such item (--skip-missing leaves it out)"},
      {"module without a PMIC",
       R"([{"id": "0x030E0016", "module": 0, "caption": "DRAM VDD Voltage", "value": "index:1"}])",
       2, "DRAM VDD Voltage: module 0 has no PMIC on this board"},
      {"entry twice", R"([{"id": "0x10080003", "value": 1}, {"id": 268959747, "value": 0}])", 3,
       "0x10080003: listed twice"},
      {"caption of another item", R"([{"id": "0x10080003", "caption": "Boot Mode", "value": 1}])",
       3, "Boot Mode: the board's item 10080003 is \"Fast Boot\""},
      {"group header, which has no caption",
       R"([{"id": "0x040600A0", "caption": "Fans", "value": 1}])", 3,
       "Fans: the board's item 040600A0 is \"(group header)\""},
      {"index out of range", R"([{"id": "0x10080003", "value": "index:7"}])", 3,
       "Fast Boot: option index 7 is not offered"},
      {"unknown schema", R"({"format": "vexa-item-profile-1", "schema": 2, "items": []})", 1,
       "has schema 2; this itemtool reads schema 1"},
  };
  const std::string profile = TempPath("refused.json"), board = TempPath("refused_board.json");
  for (const RefusedProfile& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(board.c_str());
    WriteFile(profile,
              c.items[0] == '{'
                  ? std::string(c.items)
                  : std::string(R"({"format": "vexa-item-profile-1", "items": )") + c.items + "}");
    const ToolRun run = RunItemTool({"--json", "--board", board, "import", profile, "--store"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << run.out << run.err;
    EXPECT_NE(doc.value("error", "").find(c.reason), std::string::npos) << doc.dump(1);
    EXPECT_NE(access(board.c_str(), F_OK), 0) << "a refused import made the board file";
  }
  std::remove(profile.c_str());
}

// --skip-missing sets what the board has and lists what it left out.
TEST(ItemProfileFile, SkipMissingSetsTheRestAndListsWhatItSkipped) {
  const std::string profile = TempPath("skip.json"), board = TempPath("skip_board.json");
  std::remove(board.c_str());
  WriteFile(profile, R"({"format": "vexa-item-profile-1", "items": [
      {"id": "0x7F7F7F7F", "caption": "Warp Drive", "value": 1},
      {"id": "0x10080003", "caption": "Fast Boot", "value": "index:1"}]})");
  const ToolRun run =
      RunItemTool({"--board", board, "import", profile, "--store", "--skip-missing"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("skipped Warp Drive: this board has no such item\n"), std::string::npos)
      << run.out;
  EXPECT_NE(RunItemTool({"--board", board, "get", "Fast Boot"}).out.find("Auto"),
            std::string::npos);
  const nlohmann::json doc = nlohmann::json::parse(
      RunItemTool({"--json", "--board", board, "import", profile, "--skip-missing", "--dry-run"})
          .out);
  ASSERT_EQ(doc["skipped"].size(), 1u) << doc.dump(1);
  EXPECT_EQ(doc["skipped"][0]["id"], "0x7F7F7F7F");
  std::remove(profile.c_str());
  std::remove(board.c_str());
}

}  // namespace
}  // namespace vexatest::item_profiles
