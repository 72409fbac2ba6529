#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board_session.h"
#include "common/state_file.h"
#include "item_json.h"
#include "item_lookup.h"
#include "item_view.h"
#include "itmhost/item_host.h"
#include "profile.h"
#include "sensors.h"
#include "set_effects.h"
#include "units.h"
#include "value_format.h"
#include "value_parse.h"
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace itemtool {

namespace {

using vexasim::ItemHost;

std::vector<ItemInfo> RegisteredInfos() {
  std::vector<ItemInfo> infos;
  for (size_t i = 0; i < ItemHost::Items().size(); ++i) infos.push_back(ItemHost::Info(i));
  return infos;
}

// The host lends every call a buffer: items that exchange more than one
// value read from it or fill it and set bufferSize to what they wrote.
constexpr uint32_t kHostBufferBytes = 1024;

// `selector` is what the host leaves in value before the call; a few items
// read it to choose what to report.
ItemReading Read(size_t index, const ItemInfo& info, int32_t selector = 0) {
  std::vector<uint32_t> buffer(kHostBufferBytes / 4, 0);
  const vexasim::ItemResult result =
      ItemHost::Get(index, selector, buffer.data(), kHostBufferBytes);
  ItemReading reading{info, result.status, result.value};
  if (result.buffer_size != kHostBufferBytes && result.buffer_size <= kHostBufferBytes)
    reading.buffer.assign(buffer.begin(), buffer.begin() + (result.buffer_size + 3) / 4);
  return reading;
}

// The memory PMIC items answer for the module that "pmic select" names
// (0xFF: the first whose PMIC answers); the list shows them for every module
// "does pmic exist" reports, and puts the selection back afterwards.
constexpr uint32_t kPmicPresenceId = 0x030E0019;
constexpr uint32_t kPmicSelectId = 0x030E001A;
constexpr uint32_t kPmicModules = 4;
constexpr uint32_t kFirstPmicAddress = 0x48;

// A core ratio set for the core group that its select item names is only
// pending; setting the select item to 0xFF and the ratio item again commits
// every pending group's ratio (to the ratio MSR, or to the stored settings).
struct RatioCommit {
  uint32_t ratio_id;
  uint32_t select_id;
};
constexpr RatioCommit kRatioCommits[] = {
    {0x03060013, 0x030600F0},  // Performance Core Ratio, Physical performance core select
    {0x03060015, 0x030600F5},  // Efficient Core Ratio, Physical efficient core select
};
constexpr int32_t kCommitSelection = 0xFF;

const RatioCommit* RatioCommitOf(uint32_t id) {
  for (const RatioCommit& r : kRatioCommits)
    if (r.ratio_id == id) return &r;
  return nullptr;
}

bool IsPmicItem(uint32_t id) {
  return (id >> 16) == 0x030E && id != kPmicPresenceId && id != kPmicSelectId;
}

// "all modules", "module 1 (0x49)", or what the PMIC items make of another
// selection.
std::string ModuleSelectionText(int32_t selection) {
  const uint32_t s = static_cast<uint32_t>(selection) & 0xFF;
  if (s == 0xFF) return "all modules";
  if (s >= kPmicModules) return "no module";
  char text[32];
  std::snprintf(text, sizeof text, "module %u (0x%02X)", s, kFirstPmicAddress + s);
  return text;
}

std::string GroupTitle(uint32_t group) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(group));
  std::string title = std::string("Group ") + text;
  if (*GroupName(group) != '\0') title += " " + std::string(GroupName(group));
  return title;
}

class CommandRun {
 public:
  CommandRun(const RunOptions& options, const Request& request)
      : options_(options), request_(request) {}

  // The value of every setting as a freshly started board reads it, for
  // list --changed: as the listing shows it (field by field for the internal
  // voltages), and for the memory PMIC items module by module.
  void LearnStartValues() {
    infos_ = RegisteredInfos();
    const std::vector<int> modules = PresentModules();
    for (size_t i = 0; i < infos_.size(); ++i) {
      const ItemReading reading = Read(i, infos_[i]);
      if (!StatusOk(reading.status) || !Exported(reading)) continue;
      start_values_[infos_[i].id] = reading.value;
      start_shown_[{infos_[i].id, -1}] = Compared(reading);
      if (IsPmicItem(infos_[i].id))
        for (int n : modules) {
          const ItemReading at = ReadAt(i, n);
          if (StatusOk(at.status)) start_shown_[{infos_[i].id, n}] = Compared(at);
        }
    }
    hardware_ms_ = 0;  // the listing's own calls are timed, not these
  }

  // Runs the command on the loaded items; fills the JSON document or the
  // text and returns the exit code.
  int Execute() {
    infos_ = RegisteredInfos();
    LearnBaseClock();
    switch (request_.command) {
      case Command::kList:
        return List();
      case Command::kGet:
        return Get();
      case Command::kSet:
        return Set();
      case Command::kSensors:
        return Sensors();
      case Command::kExport:
        return Export();
      case Command::kImport:
        return Import();
    }
    return kExitUsage;
  }

  // The hardware-monitor readings, read afresh.
  int Sensors() {
    std::vector<ItemReading> readings;
    for (size_t i = 0; i < infos_.size(); ++i)
      if (IsSensor(infos_[i])) readings.push_back(Read(i, infos_[i]));
    const SensorChip chip = SensorReport(readings);
    text = FormatSensors(chip, LocaleDegrees());
    sensors_document = SensorsJson(chip);
    sensors_document["schema"] = kJsonSchema;
    if (readings.empty()) {
      error = "the provider registered no hardware-monitor items";
      return kExitUnknownItem;
    }
    error = UnavailableText(chip);
    return error.empty() ? kExitOk : kExitItemFailed;
  }

  nlohmann::json document = nlohmann::json::object();
  // sensors -j documents are keyed by chip in lm-sensors' order.
  nlohmann::ordered_json sensors_document = nlohmann::ordered_json::object();
  std::string text;
  std::string error;
  bool set_any = false;  // an item's SetItem was called

 private:
  // Runs one call to the provider and adds the time the board's clock moved
  // meanwhile (mailbox waits, SMBus settling, lock waits, the first power
  // sample) to the run's hardware time.
  template <typename Call>
  auto Timed(Call call) {
    const uint64_t start = vexasim::CurrentBoard().Clock().NowMs();
    auto result = call();
    hardware_ms_ += vexasim::CurrentBoard().Clock().NowMs() - start;
    return result;
  }

  ItemReading TimedRead(size_t index, int32_t selector = 0) {
    return Timed([&] { return Read(index, infos_[index], selector); });
  }

  // Settings a person chooses (a range, two states or options) with a
  // caption; readings and raw values have no default to differ from.
  static bool Settable(const ItemInfo& info) {
    const Kind kind = KindOf(info);
    return info.caption != nullptr &&
           (kind == Kind::kRange || kind == Kind::kTwoState || kind == Kind::kOptions);
  }

  // Ratios are shown with the clock they give: read the base clock once.
  void LearnBaseClock() {
    const long index = FindItem(infos_, "BCLK Frequency", nullptr);
    if (index < 0) return;
    const ItemReading bclk = Read(static_cast<size_t>(index), infos_[index]);
    if (StatusOk(bclk.status)) SetBaseClockKhz(PhysicalOf(bclk.info, bclk.value));
  }

  int List() {
    nlohmann::json groups = nlohmann::json::array();
    uint32_t lastGroup = 0;
    const std::vector<int> modules = PresentModules();
    for (size_t i = 0; i < infos_.size(); ++i) {
      const uint32_t group = ItemGroup(infos_[i].id);
      const uint64_t start = hardware_ms_;
      std::optional<ItemReading> changed;
      if (request_.changed) {
        changed = TimedRead(i);
        if (!StatusOk(changed->status) || !Exported(*changed) || !Changed(i, *changed, modules))
          continue;
      }
      if (groups.empty() || group != lastGroup) {
        lastGroup = group;
        groups.push_back(
            {{"group", group}, {"name", GroupName(group)}, {"items", nlohmann::json::array()}});
        if (!text.empty()) text += "\n";
        text += GroupTitle(group) + "\n";
      }
      const ItemReading reading = changed ? *changed : TimedRead(i);
      nlohmann::json item = ItemJson(reading);
      std::string line = FormatItemLine(reading);
      if (request_.changed) line = WithStartValue(line, reading, &item);
      std::string more;
      if (IsPmicItem(infos_[i].id)) more = ListModules(i, modules, &item);
      if (infos_[i].id == kPmicSelectId && StatusOk(reading.status))
        more += "              " + ModuleSelectionText(reading.value) + "\n";
      const uint64_t ms = hardware_ms_ - start;
      item["hardware_ms"] = ms;
      text += line + (options_.timing ? "  [" + std::to_string(ms) + " ms]" : "") + "\n" + more;
      groups.back()["items"].push_back(item);
    }
    document["groups"] = groups;
    document["hardware_ms"] = hardware_ms_;
    if (request_.changed && groups.empty()) text += "every setting has its value at start\n";
    if (options_.timing)
      text +=
          "\nhardware time of the listing on the board: " + std::to_string(hardware_ms_) + " ms\n";
    return kExitOk;
  }

  // A setting differs when it is not what a freshly started board reads;
  // the descriptor's default (index 0, 8x, 0.600 V for many) is no board's
  // start value.
  bool Changed(size_t index, const ItemReading& reading, const std::vector<int>& modules) {
    auto differs = [&](int module, const ItemReading& now) {
      const auto start = start_shown_.find({now.info.id, module});
      return start == start_shown_.end() || start->second != Compared(now);
    };
    if (differs(-1, reading)) return true;
    if (IsPmicItem(reading.info.id))
      for (int n : modules)
        if (differs(n, ReadAt(index, n))) return true;
    return false;
  }

  // The listing line with the start value where the descriptor's default
  // stood.
  std::string WithStartValue(std::string line, const ItemReading& reading,
                             nlohmann::json* item) const {
    const size_t cut = line.rfind("default ");
    if (cut != std::string::npos) line.erase(line.find_last_not_of("; ,", cut - 1) + 1);
    const auto start = start_values_.find(reading.info.id);
    if (start == start_values_.end()) {
      (*item)["start_value"] = nullptr;
      return line + "; not readable at start";
    }
    const std::string shown = FieldsOf(reading).empty() ? FormatValue(reading.info, start->second)
                                                        : start_shown_.at({reading.info.id, -1});
    (*item)["start_value"] = start->second;
    (*item)["start_display"] = shown;
    return line + "; at start " + shown;
  }

  long IndexOf(uint32_t id) const {
    for (size_t i = 0; i < infos_.size(); ++i)
      if (infos_[i].id == id) return static_cast<long>(i);
    return -1;
  }

  // One line (and one JSON record) per present module, read with the
  // selection set to that module.
  std::string ListModules(size_t index, const std::vector<int>& modules, nlohmann::json* item) {
    if (modules.empty()) return "";
    const vexasim::ItemResult before =
        Timed([&] { return ItemHost::Get(static_cast<size_t>(IndexOf(kPmicSelectId))); });
    (*item)["selection"] = before.value;
    (*item)["modules"] = nlohmann::json::array();
    std::string lines;
    for (int n : modules) {
      const ItemReading reading = ReadAt(index, n);
      const std::string value = StatusOk(reading.status) ? FormatValue(reading.info, reading.value)
                                                         : "(" + StatusText(reading.status) + ")";
      char label[32];
      std::snprintf(label, sizeof label, "module %d (0x%02X): ", n, kFirstPmicAddress + n);
      lines += std::string("              ") + label + value + "\n";
      nlohmann::json module = ItemJson(reading);
      module["module"] = n;
      (*item)["modules"].push_back(module);
    }
    return lines;
  }

  // Which item was picked of several with one caption is said.
  long Find(const std::string& key) {
    std::string why, note;
    const long index = FindItem(infos_, key, &why, &note);
    if (index < 0) error = why;
    if (!note.empty()) {
      text += note + "\n";
      document["picked"] = note;
    }
    return index;
  }

  int Get() {
    const long index = Find(request_.item);
    if (index < 0) return kExitUnknownItem;
    const ItemReading reading = TimedRead(static_cast<size_t>(index), request_.selector);
    const int code = Report(reading);
    document["item"] = ItemJson(reading);
    document["item"]["hardware_ms"] = hardware_ms_;
    document["hardware_ms"] = hardware_ms_;
    if (options_.timing) text += "hardware time: " + std::to_string(hardware_ms_) + " ms\n";
    return code;
  }

  struct Step {
    size_t index;
    int32_t value;
    std::vector<uint32_t> pairs = {};  // a structured value's (key, value) list
    std::vector<uint8_t> input = {};   // a list value's bytes for the host's buffer
    std::string shown = {};            // the value as the person gave it
    int module = -1;                   // a memory PMIC item's module (-1: as selected)
  };

  // The module selection of the PMIC items, and the modules whose PMIC
  // answers ("does pmic exist" reports one byte per module, 1 present).
  std::vector<int> PresentModules() {
    const long presence = IndexOf(kPmicPresenceId);
    if (presence < 0 || IndexOf(kPmicSelectId) < 0) return {};
    uint8_t present[kPmicModules] = {};
    if (!StatusOk(Timed([&] {
                    return ItemHost::Get(static_cast<size_t>(presence), 0, present, sizeof present);
                  }).status))
      return {};
    std::vector<int> modules;
    for (uint32_t n = 0; n < kPmicModules; ++n)
      if (present[n] == 1) modules.push_back(static_cast<int>(n));
    return modules;
  }

  // Reads the item with "pmic select" at `module` (none: as it stands); the
  // selection is put back afterwards.
  ItemReading ReadAt(size_t index, int module) {
    if (module < 0) return TimedRead(index);
    const size_t select = static_cast<size_t>(IndexOf(kPmicSelectId));
    const vexasim::ItemResult before = Timed([&] { return ItemHost::Get(select); });
    Timed([&] { return ItemHost::Set(select, module, 0); });
    const ItemReading reading = TimedRead(index);
    if (StatusOk(before.status)) Timed([&] { return ItemHost::Set(select, before.value, 0); });
    return reading;
  }

  // Items a profile holds: the settings, and the structured values set field
  // by field (the internal voltages).
  bool Exported(const ItemReading& reading) const {
    return Settable(reading.info) ||
           (KindOf(reading.info) == Kind::kRaw && reading.info.caption != nullptr &&
            !FieldsOf(reading).empty());
  }

  // One profile entry: the value in the form set takes, and as the listing
  // shows it.
  static nlohmann::json ProfileEntry(const ItemReading& reading, int module) {
    const ItemInfo& info = reading.info;
    const std::vector<Field> fields = FieldsOf(reading);
    const Unit* unit = UnitOf(info);
    nlohmann::json entry = {
        {"id", "0x" + ItemIdText(info.id)},
        {"caption", info.caption},
        {"value", fields.empty() ? IndexText(reading.value) : FieldsText(fields)},
        {"display", FormatItemValue(reading)},
        {"unit", unit != nullptr && fields.empty() ? nlohmann::json(unit->display) : nullptr}};
    if (module >= 0) entry["module"] = module;
    return entry;
  }

  // Every settable item's value, as a profile that import sets again; the
  // memory PMIC items once for every module whose PMIC answers.
  int Export() {
    nlohmann::json items = nlohmann::json::array();
    const std::vector<int> modules = PresentModules();
    for (size_t i = 0; i < infos_.size(); ++i) {
      const ItemReading reading = TimedRead(i);
      if (!StatusOk(reading.status) || !Exported(reading)) continue;
      if (!IsPmicItem(infos_[i].id) || modules.empty()) {
        items.push_back(ProfileEntry(reading, -1));
        continue;
      }
      for (int module : modules) {
        const ItemReading at = ReadAt(i, module);
        if (StatusOk(at.status)) items.push_back(ProfileEntry(at, module));
      }
    }
    const nlohmann::json profile = {
        {"format", kProfileFormat}, {"schema", kJsonSchema}, {"items", items}};
    const std::string bytes =
        profile.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string why;
    if (!vexasim::WriteFileAtomically(request_.file, bytes.data(), bytes.size(), &why)) {
      error = why;
      return kExitUsage;
    }
    text += "exported " + std::to_string(items.size()) + " settings to " + request_.file + "\n";
    document["file"] = request_.file;
    document["exported"] = items.size();
    return kExitOk;
  }

  // Reads a profile; false with `error` set when it is not one.
  bool ReadProfile(nlohmann::json* profile) {
    uint64_t size = 0;
    std::string why;
    std::vector<uint8_t> bytes;
    if (!vexasim::RegularFileSize(request_.file, &size, &why) || size > (16u << 20) ||
        !vexasim::ReadExactFile(request_.file, size, &bytes, &why)) {
      error =
          "cannot read the profile '" + request_.file + "': " + (why.empty() ? "too large" : why);
      return false;
    }
    if (!vexasim::ParseJsonText(std::string(bytes.begin(), bytes.end()), profile, &why)) {
      error = "the profile '" + request_.file + "' " + why;
      return false;
    }
    if (!profile->is_object() || profile->value("format", nlohmann::json()) != kProfileFormat ||
        !profile->contains("items") || !(*profile)["items"].is_array()) {
      error = "'" + request_.file + "' is not an item profile (made by itemtool export)";
      return false;
    }
    // Profiles without a schema come from the first exports, of this shape.
    if (profile->contains("schema") && (*profile)["schema"] != kJsonSchema) {
      error = "the profile '" + request_.file + "' has schema " + (*profile)["schema"].dump() +
              "; this itemtool reads schema " + std::to_string(kJsonSchema);
      return false;
    }
    return true;
  }

  // One profile entry checked against the board: its item, module and value
  // as a step, or the reason it is refused (and the exit code that goes with
  // it), or skipped when the board lacks the item and --skip-missing allows.
  struct EntryCheck {
    std::optional<Step> step;  // none: the item has its value already
    std::string problem;
    int code = kExitOk;
    bool missing = false;
  };

  EntryCheck CheckEntry(const nlohmann::json& entry, const std::string& label, uint32_t id,
                        int module) {
    EntryCheck check;
    auto refuse = [&](const std::string& why, int code) {
      check.problem = why;
      check.code = code;
      return check;
    };
    const long found = IndexOf(id);
    if (found < 0) {
      check.missing = true;
      return refuse(label + ": this board has no such item", kExitUnknownItem);
    }
    const size_t index = static_cast<size_t>(found);
    const ItemInfo& info = infos_[index];
    const std::string name = CaptionText(info);
    // A group header has no caption at all.
    if (entry.contains("caption") && (info.caption == nullptr || entry["caption"] != info.caption))
      return refuse(label + ": the board's item " + ItemIdText(id) + " is \"" + name + "\"",
                    kExitBadValue);
    if (module >= 0) {
      const std::vector<int> modules = PresentModules();
      if (!IsPmicItem(id))
        return refuse(name + ": it is not an item of a memory module", kExitBadValue);
      if (std::find(modules.begin(), modules.end(), module) == modules.end()) {
        check.missing = true;
        return refuse(name + ": module " + std::to_string(module) + " has no PMIC on this board",
                      kExitUnknownItem);
      }
    }
    const ItemReading now = ReadAt(index, module);
    const nlohmann::json& value = entry.contains("value") ? entry["value"] : nlohmann::json();
    const std::vector<Field> fields = FieldsOf(now);
    if (!fields.empty()) {
      std::vector<uint32_t> pairs;
      std::string why;
      if (!value.is_string() || !ParseFields(fields, value.get<std::string>(), &pairs, &why))
        return refuse(name + ": " + (value.is_string() ? why : "\"value\" must be name=value text"),
                      kExitBadValue);
      bool same = true;
      for (size_t k = 0; k + 1 < pairs.size(); k += 2)
        for (const Field& f : fields)
          if (f.key == pairs[k] && f.value != static_cast<int32_t>(pairs[k + 1])) same = false;
      if (!same)
        check.step = Step{index, 0, pairs, {}, "'" + value.get<std::string>() + "'", module};
      return check;
    }
    if (!Settable(info)) return refuse(name + ": it is not a setting", kExitBadValue);
    const ParsedValue parsed = ParseProfileValue(info, value);
    if (!parsed.ok) return refuse(name + ": " + parsed.error, kExitBadValue);
    if (!StatusOk(now.status) || now.value != parsed.value)
      check.step = Step{index, parsed.value, {}, {}, FormatValue(info, parsed.value), module};
    return check;
  }

  // Every value of the profile is checked first; nothing is set when one is
  // refused. The changes are then set in chain order with read-back.
  int Import() {
    nlohmann::json profile;
    if (!ReadProfile(&profile)) return kExitUsage;
    std::vector<Step> steps;
    std::vector<std::string> problems;
    nlohmann::json skipped = nlohmann::json::array();
    std::set<std::pair<uint32_t, int>> seen;
    int code = kExitOk;
    auto refuse = [&](const std::string& why, int why_code) {
      problems.push_back(why);
      if (code == kExitOk) code = why_code;
    };
    size_t number = 0;
    for (const auto& entry : profile["items"]) {
      ++number;
      uint32_t id = 0;
      if (!entry.is_object() || !entry.contains("id") || !ProfileItemId(entry["id"], &id)) {
        refuse("entry " + std::to_string(number) + ": no \"id\" (an item id in hex)",
               kExitUnknownItem);
        continue;
      }
      const nlohmann::json& caption =
          entry.contains("caption") ? entry["caption"] : nlohmann::json();
      // The entry as the profile names it: its caption, else its id.
      const std::string label =
          caption.is_string() ? caption.get<std::string>() : "0x" + ItemIdText(id);
      int module = -1;
      if (entry.contains("module")) {
        const nlohmann::json& m = entry["module"];
        if (!m.is_number_integer() || m.get<int64_t>() < 0 || m.get<int64_t>() >= kPmicModules) {
          refuse(label + ": \"module\" must be 0.." + std::to_string(kPmicModules - 1),
                 kExitBadValue);
          continue;
        }
        module = m.get<int>();
      }
      if (!seen.insert({id, module}).second) {
        refuse(label + (module >= 0 ? " (module " + std::to_string(module) + ")" : "") +
                   ": listed twice",
               kExitBadValue);
        continue;
      }
      EntryCheck check = CheckEntry(entry, label, id, module);
      if (check.missing && request_.skip_missing) {
        skipped.push_back({{"id", "0x" + ItemIdText(id)},
                           {"caption", caption.is_string() ? caption : nlohmann::json(nullptr)},
                           {"reason", check.problem}});
        text += "skipped " + check.problem + "\n";
        continue;
      }
      if (!check.problem.empty()) {
        refuse(check.problem + (check.missing ? " (--skip-missing leaves it out)" : ""),
               check.code);
        continue;
      }
      if (check.step) steps.push_back(std::move(*check.step));
    }
    document["skipped"] = skipped;
    if (!problems.empty()) {
      error = "the profile was not imported, nothing was set:";
      for (const auto& p : problems) error += "\n  " + p;
      document["problems"] = problems;
      return code;
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return a.index < b.index; });
    nlohmann::json changes = nlohmann::json::array();
    for (const Step& step : steps) {
      const ItemInfo& info = infos_[step.index];
      const ItemReading now = ReadAt(step.index, step.module);
      const std::string from = StatusOk(now.status) ? FormatItemValue(now) : "unreadable";
      nlohmann::json change = {{"id", "0x" + ItemIdText(info.id)},
                               {"caption", CaptionText(info)},
                               {"from", StatusOk(now.status) ? nlohmann::json(now.value) : nullptr},
                               {"to", step.value}};
      if (!step.pairs.empty()) change["to_fields"] = step.shown;
      if (step.module >= 0) change["module"] = step.module;
      changes.push_back(change);
      if (request_.dry_run)
        text += "would set " + ItemIdText(info.id) + " " + CaptionText(info) +
                (step.module >= 0 ? " (module " + std::to_string(step.module) + ")" : "") + ": " +
                from + " -> " + step.shown + "\n";
    }
    document["changes"] = changes;
    if (steps.empty()) text += "every setting of the profile has its value already\n";
    if (request_.dry_run) return kExitOk;
    return SetSteps(steps);
  }

  // What list --changed compares: the value, or a structured value's fields
  // (a ratio's text changes with the base clock, its value does not).
  static std::string Compared(const ItemReading& reading) {
    return FieldsOf(reading).empty() ? std::to_string(reading.value) : FormatItemValue(reading);
  }

  // The value as the listing shows it, field by field for a structured one.
  static std::string FormatItemValue(const ItemReading& reading) {
    const std::vector<Field> fields = FieldsOf(reading);
    if (fields.empty()) return FormatValue(reading.info, reading.value);
    std::string text;
    for (const Field& f : fields) text += (text.empty() ? "" : ", ") + FormatField(f, f.value);
    return text;
  }

  // Every pair is looked up and its value checked before the first item is
  // set, so that a typing error leaves the board untouched. The pairs then
  // run in order in this one load of the provider: a selector item chosen
  // first stays chosen for the items after it.
  int Set() {
    std::vector<Step> steps;
    for (size_t k = 0; k + 1 < request_.settings.size(); k += 2) {
      const long index = Find(request_.settings[k]);
      if (index < 0) return kExitUnknownItem;
      const ItemInfo& info = infos_[index];
      const std::string name = ItemIdText(info.id) + " " + CaptionText(info);
      const std::string& given = request_.settings[k + 1];
      if (ReadOnlySetting(info.id)) {
        error =
            name + " is read-only (it answers every set with \"not supported\"); nothing was set";
        return kExitItemFailed;
      }
      // What the item holds now decides how the value is read (a structured
      // value's fields, the size of its buffer); an item whose state cannot
      // be read has not been given a bad value.
      const ItemReading now = Read(static_cast<size_t>(index), info);
      if (now.status == kStatusFailed) {
        error = name + ": its current state cannot be read (" + StatusText(now.status) +
                "); nothing was set";
        return kExitItemFailed;
      }
      // Structured values are set field by field ("offset=-50mV mode=1").
      const std::vector<Field> fields =
          KindOf(info) == Kind::kRaw ? FieldsOf(now) : std::vector<Field>{};
      if (!fields.empty()) {
        std::vector<uint32_t> pairs;
        std::string why;
        if (!ParseFields(fields, given, &pairs, &why)) {
          error = name + ": " + why;
          return kExitBadValue;
        }
        steps.push_back({static_cast<size_t>(index), 0, pairs, {}, "'" + given + "'"});
        continue;
      }
      const ParsedValue parsed = ParseValue(info, given);
      if (!parsed.ok) {
        error = name + ": " + parsed.error;
        return kExitBadValue;
      }
      // A list longer than the buffer the host lends the item is refused
      // rather than cut.
      if (parsed.has_buffer && parsed.buffer.size() > kHostBufferBytes) {
        error = name + ": the list is " + std::to_string(parsed.buffer.size()) +
                " bytes, longer than the item's " + std::to_string(kHostBufferBytes) +
                "-byte buffer; nothing was set";
        return kExitBadValue;
      }
      steps.push_back({static_cast<size_t>(index),
                       parsed.value,
                       {},
                       parsed.buffer,
                       parsed.has_buffer ? given : FormatValue(info, parsed.value)});
    }
    return SetSteps(steps);
  }

  // The memory PMIC items are set module by module; the selection is put
  // back afterwards.
  int SetSteps(const std::vector<Step>& steps) {
    const long select = IndexOf(kPmicSelectId);
    const bool moves = select >= 0 && std::any_of(steps.begin(), steps.end(),
                                                  [](const Step& s) { return s.module >= 0; });
    vexasim::ItemResult before{kStatusFailed, 0, 0};
    if (moves) before = Timed([&] { return ItemHost::Get(static_cast<size_t>(select)); });
    const int code = SetStepsInOrder(steps);
    if (moves && StatusOk(before.status)) SelectModule(before.value);
    return code;
  }

  void SelectModule(int32_t module) {
    const long select = IndexOf(kPmicSelectId);
    if (select >= 0) Timed([&] { return ItemHost::Set(static_cast<size_t>(select), module, 0); });
  }

  // Sets the items in order, each read back after it is set; what each set
  // did is taken from what the board saw during the call.
  int SetStepsInOrder(const std::vector<Step>& steps) {
    const uint32_t operation =
        (request_.store ? ITEM_OPERATION_STORE : 0u) | (request_.apply ? ITEM_OPERATION_APPLY : 0u);
    document["steps"] = nlohmann::json::array();
    for (size_t n = 0; n < steps.size(); ++n) {
      const Step& step = steps[n];
      const ItemInfo& info = infos_[step.index];
      const uint64_t step_start = hardware_ms_;
      std::vector<uint32_t> buffer(kHostBufferBytes / 4, 0);
      std::copy(step.pairs.begin(), step.pairs.end(), buffer.begin());
      const size_t bytes = step.pairs.empty() ? step.input.size() : 4 * step.pairs.size();
      const uint32_t input_size = static_cast<uint32_t>(std::min<size_t>(bytes, kHostBufferBytes));
      if (step.pairs.empty() && input_size != 0)
        std::memcpy(buffer.data(), step.input.data(), input_size);
      if (step.module >= 0) SelectModule(step.module);
      const SetEffectsWatch watch;
      set_any = true;
      vexasim::ItemResult result = Timed([&] {
        return ItemHost::Set(step.index, step.value, operation, buffer.data(), input_size);
      });
      std::string committed;
      if (StatusOk(result.status))
        result = Timed([&] { return CommitRatio(step, operation, result, &committed); });
      const SetEffects effects = watch.Finish();
      nlohmann::json done = {{"value", step.value},
                             {"operation", operation},
                             {"status", result.status},
                             {"status_text", StatusText(result.status)}};
      effects.AddTo(&done);
      document["set"] = done;
      document.erase("item");
      if (!step.pairs.empty()) done["pairs"] = step.pairs;
      if (!StatusOk(result.status)) {
        document["steps"].push_back({{"set", done}});
        error = ItemIdText(info.id) + " " + CaptionText(info) + ": setting " + step.shown + ": " +
                StatusText(result.status);
        if (effects.Changed()) error += " (it changed the board nonetheless)";
        ReportUnfinished(steps, n);
        return kExitItemFailed;
      }
      text += "set " + ItemIdText(info.id) + " " + CaptionText(info) + " to " + step.shown +
              " (operation " + std::to_string(operation) + ")" + committed + "\n";
      // The setting is done; an item that cannot be read back (a request
      // that is only written, for instance) does not undo that.
      const ItemReading reading = TimedRead(step.index);
      done["hardware_ms"] = hardware_ms_ - step_start;
      if (options_.timing)
        text += "  hardware time: " + std::to_string(hardware_ms_ - step_start) + " ms\n";
      // A structured value is read back field by field in the item's line.
      const bool readable = StatusOk(reading.status) && step.pairs.empty() && step.input.empty();
      const bool matches = readable && reading.value == step.value;
      text += effects.Text(request_.store, request_.apply, matches);
      Report(reading);
      // Some items read back differently by design (constant readings,
      // values that take effect later): shown, not an error.
      if (readable && !matches)
        text += "  reads back " + FormatValue(info, reading.value) + ", not the " +
                FormatValue(info, step.value) + " set\n";
      done["read_back"] = readable ? nlohmann::json(reading.value) : nlohmann::json(nullptr);
      done["matches"] = matches;
      document["set"] = done;
      document["item"] = ItemJson(reading);
      document["steps"].push_back({{"set", done}, {"item", document["item"]}});
    }
    document["hardware_ms"] = hardware_ms_;
    error.clear();
    return kExitOk;
  }

  // A core ratio item's value, set with `result`, is committed with its
  // select item at 0xFF; the selection the person chose is put back
  // afterwards, so that the read-back shows that group's committed ratio.
  // Other items keep `result`.
  vexasim::ItemResult CommitRatio(const Step& step, uint32_t operation,
                                  const vexasim::ItemResult& result, std::string* committed) {
    const RatioCommit* commit = RatioCommitOf(infos_[step.index].id);
    const long select = commit != nullptr ? IndexOf(commit->select_id) : -1;
    if (select < 0) return result;
    const vexasim::ItemResult group = ItemHost::Get(static_cast<size_t>(select));
    if (!StatusOk(group.status)) return group;
    if (group.value == kCommitSelection) return result;  // that set was the commit
    ItemHost::Set(static_cast<size_t>(select), kCommitSelection, operation);
    const vexasim::ItemResult done = ItemHost::Set(step.index, step.value, operation);
    ItemHost::Set(static_cast<size_t>(select), group.value, operation);
    *committed = ", committed for core group " + std::to_string(group.value);
    return done;
  }

  // After step `failed` failed: which items were set before it (and stay
  // so) and which were not set at all.
  void ReportUnfinished(const std::vector<Step>& steps, size_t failed) {
    nlohmann::json ids[2] = {nlohmann::json::array(), nlohmann::json::array()};
    std::string names[2];  // set before the failure, not set
    for (size_t n = 0; n < steps.size(); ++n) {
      if (n == failed) continue;
      const ItemInfo& info = infos_[steps[n].index];
      const int side = n < failed ? 0 : 1;
      ids[side].push_back("0x" + ItemIdText(info.id));
      names[side] +=
          (names[side].empty() ? "" : ", ") + ItemIdText(info.id) + " " + CaptionText(info);
    }
    document["were_set"] = ids[0];
    document["not_set"] = ids[1];
    if (!names[0].empty()) error += "\n  set before it, and kept: " + names[0];
    if (!names[1].empty()) error += "\n  not set: " + names[1];
  }

  // Adds the reading to the text; an item that could not be read fails.
  int Report(const ItemReading& reading) {
    text += FormatItemLine(reading).substr(2) + "\n";
    if (!reading.buffer.empty()) text += "  buffer: " + FormatBuffer(reading.buffer) + "\n";
    if (StatusOk(reading.status)) return kExitOk;
    error = ItemIdText(reading.info.id) + " " + CaptionText(reading.info) + ": reading " +
            StatusText(reading.status);
    return kExitItemFailed;
  }

  const RunOptions& options_;
  const Request& request_;
  std::vector<ItemInfo> infos_;
  std::map<uint32_t, int32_t> start_values_;
  std::map<std::pair<uint32_t, int>, std::string> start_shown_;  // (id, module): Compared()
  uint64_t hardware_ms_ = 0;
};

void SleepSeconds(double seconds) {
#ifdef _WIN32
  Sleep(static_cast<DWORD>(seconds * 1000));
#else
  timespec pause{
      static_cast<time_t>(seconds),
      static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  nanosleep(&pause, nullptr);
#endif
}

}  // namespace

int UsageError(bool json, const std::string& message, bool help_hint, std::ostream& out,
               std::ostream& err) {
  if (json) {
    // The message quotes the command line, whose bytes need not be UTF-8.
    out << nlohmann::json{{"error", message}, {"exit_code", kExitUsage}}.dump(
               2, ' ', false, nlohmann::json::error_handler_t::replace)
        << "\n";
  } else {
    err << "itemtool: " << message << "\n";
    if (help_hint) err << "Run with --help for more information.\n";
  }
  return kExitUsage;
}

std::string TerminalLine(const std::string& trace) {
  std::string line;
  for (char c : trace)
    if (c != '\r') line += c;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// A set or an import changes a few variables and CMOS bytes: the state
// grows by far less than this.
constexpr uint64_t kStateGrowthOnSetBytes = 1u << 20;

int Run(const RunOptions& options, const Request& request, std::ostream& out, std::ostream& err) {
  if (request.command == Command::kSensors && request.watch_seconds != 0)
    if (const std::string why = WatchIntervalError(request.watch_seconds); !why.empty())
      return UsageError(options.json, why, false, out, err);
  if (request.command == Command::kExport &&
      vexasim::IsBoardStateFile(request.file, options.board_file))
    return UsageError(options.json,
                      "'" + request.file + "' is the board state file (--board): exporting to " +
                          "it would lose the board's state; nothing was written",
                      false, out, err);
  CommandRun run(options, request);
  int code = kExitOk;
  bool streamed = false;  // the output went out as the command ran
  {
    // Only set changes the board: the other commands read the state file
    // under a shared lock and never write it.
    const bool changes = request.command == Command::kSet ||
                         (request.command == Command::kImport && !request.dry_run);
    vexasim::BoardStateFile state;
    vexasim::SharedLibrary provider;
    const std::string provider_path =
        options.provider_path.empty() ? vexasim::ItemHost::ProviderPath() : options.provider_path;
    std::string why;
    // list --changed compares with what a board fresh from the factory
    // reads: the provider is loaded once on a fresh board first, then on the
    // board of the run (built anew).
    const bool start_values = request.command == Command::kList && request.changed;
    auto learnStartValues = [&] {
      if (!vexatools::InstallFreshBoard(options.variant_file, &why)) return false;
      vexasim::SharedLibrary fresh;
      if (!vexasim::ItemHost::LoadProvider(fresh, provider_path, &why)) return false;
      run.LearnStartValues();
      fresh.Close();
      return vexatools::InstallFreshBoard(options.variant_file, &why);
    };
    if (start_values && !learnStartValues()) {
      code = kExitLoadFailure;
      run.error = why;
    } else if (!vexatools::PrepareBoard(start_values ? std::string() : options.variant_file,
                                        options.board_file, state, changes, &why,
                                        {options.wait_seconds,
                                         [&err](const std::string& notice) {
                                           err << "itemtool: " << notice << std::endl;
                                         }}) ||
               !vexatools::BoardStarts(options.board_file, &why)) {
      code = kExitLoadFailure;
      run.error = why;
    } else if (changes && !state.PrepareSave(kStateGrowthOnSetBytes, &why)) {
      // Settings that could not be saved would be lost: nothing is set.
      code = kExitLoadFailure;
      run.error = why;
    } else if (!vexasim::ItemHost::LoadProvider(provider, provider_path, &why)) {
      code = kExitLoadFailure;
      run.error = why;
    } else if (ItemHost::Items().empty()) {
      // Every provider registers at least its framework items on load.
      code = kExitLoadFailure;
      run.error = "'" + provider_path + "' is not an item provider: it registered no items";
    } else if (request.command == Command::kSensors && request.watch_seconds != 0) {
      // Refreshed in place until interrupted (or for the given count); in
      // JSON mode one document per refresh, one per line.
      for (int n = 0; request.watch_count == 0 || n < request.watch_count; ++n) {
        if (n != 0) SleepSeconds(request.watch_seconds);
        code = run.Execute();
        if (code != kExitOk) break;
        if (options.json)
          out << run.sensors_document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
        else
          out << (options.terminal ? "\033[H\033[2J" : "") << run.text;
        out.flush();
      }
      streamed = code == kExitOk;
    } else {
      code = run.Execute();
      // A set that failed half way has still set the items before it; one
      // refused before the first item set nothing.
      if (changes && run.set_any) {
        if (!vexatools::SaveBoard(state, options.variant_file, &why) && code == kExitOk) {
          code = kExitLoadFailure;
          run.error = why;
        }
      }
    }
  }

  std::vector<std::string> traces;
  if (options.trace)
    for (const auto& line : vexasim::CurrentBoard().DebugLines())
      traces.push_back(TerminalLine(line));

  if (streamed) {
    for (const auto& line : traces) err << line << "\n";
  } else if (options.json) {
    auto print = [&](auto doc) {
      doc["schema"] = kJsonSchema;
      if (code != kExitOk) {
        doc["error"] = run.error;
        doc["exit_code"] = code;
      }
      if (options.trace) doc["traces"] = traces;
      out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    };
    if (request.command == Command::kSensors)
      print(run.sensors_document);
    else
      print(run.document);
  } else {
    for (const auto& line : traces) err << line << "\n";
    out << run.text;
    if (code != kExitOk) err << "itemtool: " << run.error << "\n";
  }
  return code;
}

}  // namespace itemtool
