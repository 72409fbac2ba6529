#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "board/board.h"
#include "boards/boards.h"
#include "common/state_file.h"
#include "item_json.h"
#include "item_lookup.h"
#include "item_view.h"
#include "itmhost/item_host.h"
#include "sensors.h"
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

struct Failure {
  int code;
  std::string message;
};

// Builds the board from the reference description and the variant patch.
bool PrepareBoard(const RunOptions& options, Failure* failure) {
  if (options.variant_file.empty()) return true;
  vexasim::BoardConfig config;
  std::string why;
  if (!vexasim::LoadVariantFile(options.variant_file, &config, &why)) {
    *failure = {kExitLoadFailure, why};
    return false;
  }
  try {
    vexasim::InstallBoard(vexasim::BuildBoard(config));
  } catch (const std::exception& e) {
    *failure = {kExitLoadFailure,
                "cannot build the board variant '" + options.variant_file + "': " + e.what()};
    return false;
  }
  return true;
}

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
  explicit CommandRun(const Request& request) : request_(request) {}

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

 private:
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
    for (size_t i = 0; i < infos_.size(); ++i) {
      const uint32_t group = ItemGroup(infos_[i].id);
      std::optional<ItemReading> changed;
      if (request_.changed) {
        if (!Settable(infos_[i])) continue;
        changed = Read(i, infos_[i]);
        if (!StatusOk(changed->status) || changed->value == infos_[i].defaultValue) continue;
      }
      if (groups.empty() || group != lastGroup) {
        lastGroup = group;
        groups.push_back(
            {{"group", group}, {"name", GroupName(group)}, {"items", nlohmann::json::array()}});
        if (!text.empty()) text += "\n";
        text += GroupTitle(group) + "\n";
      }
      const ItemReading reading = changed ? *changed : Read(i, infos_[i]);
      nlohmann::json item = ItemJson(reading);
      text += FormatItemLine(reading) + "\n";
      if (IsPmicItem(infos_[i].id)) ListModules(i, &item);
      if (infos_[i].id == kPmicSelectId && StatusOk(reading.status))
        text += "              " + ModuleSelectionText(reading.value) + "\n";
      groups.back()["items"].push_back(item);
    }
    document["groups"] = groups;
    if (request_.changed && groups.empty()) text += "every setting has its default value\n";
    return kExitOk;
  }

  // Settings a person chooses (a range, two states or options) with a
  // caption; readings and raw values have no default to differ from.
  static bool Settable(const ItemInfo& info) {
    const Kind kind = KindOf(info);
    return info.caption != nullptr &&
           (kind == Kind::kRange || kind == Kind::kTwoState || kind == Kind::kOptions);
  }

  long IndexOf(uint32_t id) const {
    for (size_t i = 0; i < infos_.size(); ++i)
      if (infos_[i].id == id) return static_cast<long>(i);
    return -1;
  }

  // One line (and one JSON record) per present module, read with the
  // selection set to that module.
  void ListModules(size_t index, nlohmann::json* item) {
    const long presence = IndexOf(kPmicPresenceId);
    const long select = IndexOf(kPmicSelectId);
    if (presence < 0 || select < 0) return;
    uint8_t present[kPmicModules] = {};
    if (!StatusOk(ItemHost::Get(static_cast<size_t>(presence), 0, present, sizeof present).status))
      return;
    const vexasim::ItemResult before = ItemHost::Get(static_cast<size_t>(select));
    (*item)["selection"] = before.value;
    (*item)["modules"] = nlohmann::json::array();
    for (uint32_t n = 0; n < kPmicModules; ++n) {
      if (present[n] != 1) continue;
      ItemHost::Set(static_cast<size_t>(select), static_cast<int32_t>(n), 0);
      const ItemReading reading = Read(index, infos_[index]);
      const std::string value = StatusOk(reading.status) ? FormatValue(reading.info, reading.value)
                                                         : "(" + StatusText(reading.status) + ")";
      char label[32];
      std::snprintf(label, sizeof label, "module %u (0x%02X): ", n, kFirstPmicAddress + n);
      text += std::string("              ") + label + value + "\n";
      nlohmann::json module = ItemJson(reading);
      module["module"] = n;
      (*item)["modules"].push_back(module);
    }
    if (StatusOk(before.status)) ItemHost::Set(static_cast<size_t>(select), before.value, 0);
  }

  long Find(const std::string& key) {
    std::string why;
    const long index = FindItem(infos_, key, &why);
    if (index < 0) error = why;
    return index;
  }

  int Get() {
    const long index = Find(request_.item);
    if (index < 0) return kExitUnknownItem;
    const ItemReading reading = Read(static_cast<size_t>(index), infos_[index], request_.selector);
    const int code = Report(reading);
    document["item"] = ItemJson(reading);
    return code;
  }

  struct Step {
    size_t index;
    int32_t value;
    std::vector<uint32_t> pairs = {};  // a structured value's (key, value) list
    std::vector<uint8_t> input = {};   // a list value's bytes for the host's buffer
    std::string shown = {};            // the value as the person gave it
  };

  // Every settable item's value, as a profile that import sets again.
  int Export() {
    nlohmann::json items = nlohmann::json::array();
    for (size_t i = 0; i < infos_.size(); ++i) {
      if (!Settable(infos_[i])) continue;
      const ItemReading reading = Read(i, infos_[i]);
      if (!StatusOk(reading.status)) continue;
      const Unit* unit = UnitOf(infos_[i]);
      items.push_back({{"id", "0x" + ItemIdText(infos_[i].id)},
                       {"caption", infos_[i].caption},
                       {"value", reading.value},
                       {"display", FormatValue(infos_[i], reading.value)},
                       {"unit", unit != nullptr ? nlohmann::json(unit->display) : nullptr}});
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
    return true;
  }

  // Every value of the profile is checked first; nothing is set when one is
  // refused. The changes are then set in chain order with read-back.
  int Import() {
    nlohmann::json profile;
    if (!ReadProfile(&profile)) return kExitUsage;
    std::vector<Step> steps;
    std::vector<std::string> problems;
    int code = kExitOk;
    nlohmann::json changes = nlohmann::json::array();
    for (const auto& entry : profile["items"]) {
      const std::string id = entry.is_object() ? entry.value("id", std::string()) : "";
      std::string why;
      const long index = id.empty() ? -1 : FindItem(infos_, id, &why);
      if (index < 0) {
        problems.push_back(id.empty() ? "an entry without an \"id\"" : why);
        code = code == kExitOk ? kExitUnknownItem : code;
        continue;
      }
      const ItemInfo& info = infos_[index];
      const std::string name = ItemIdText(info.id) + " " + CaptionText(info);
      const nlohmann::json& value = entry.contains("value") ? entry["value"] : nlohmann::json();
      ParsedValue parsed;
      if (entry.contains("caption") && entry["caption"] != info.caption)
        parsed.error = "the profile names it " + entry["caption"].dump();
      else if (!Settable(info))
        parsed.error = "it is not a setting";
      else if (value.is_number_unsigned())  // past INT64_MAX too, never wrapped
        parsed = ParseValue(info, std::to_string(value.get<uint64_t>()));
      else if (value.is_number_integer())
        parsed = ParseValue(info, std::to_string(value.get<int64_t>()));
      else if (value.is_string())
        parsed = ParseValue(info, value.get<std::string>());
      else if (value.is_number())
        parsed.error = "\"value\" must be a whole number or a text, not " + value.dump();
      else
        parsed.error = "\"value\" must be a number or a text";
      if (!parsed.ok) {
        problems.push_back(name + ": " + parsed.error);
        code = kExitBadValue;
        continue;
      }
      const ItemReading now = Read(static_cast<size_t>(index), info);
      if (StatusOk(now.status) && now.value == parsed.value) continue;
      steps.push_back(
          {static_cast<size_t>(index), parsed.value, {}, {}, FormatValue(info, parsed.value)});
    }
    if (!problems.empty()) {
      error = "the profile was not imported, nothing was set:";
      for (const auto& p : problems) error += "\n  " + p;
      document["problems"] = problems;
      return code;
    }
    std::sort(steps.begin(), steps.end(),
              [](const Step& a, const Step& b) { return a.index < b.index; });
    for (const Step& step : steps) {
      const ItemInfo& info = infos_[step.index];
      const ItemReading now = Read(step.index, info);
      const std::string from = StatusOk(now.status) ? FormatValue(info, now.value) : "unreadable";
      changes.push_back({{"id", "0x" + ItemIdText(info.id)},
                         {"caption", CaptionText(info)},
                         {"from", StatusOk(now.status) ? nlohmann::json(now.value) : nullptr},
                         {"to", step.value}});
      if (request_.dry_run)
        text += "would set " + ItemIdText(info.id) + " " + CaptionText(info) + ": " + from +
                " -> " + FormatValue(info, step.value) + "\n";
    }
    document["changes"] = changes;
    if (steps.empty()) text += "every setting of the profile has its value already\n";
    if (request_.dry_run) return kExitOk;
    return SetSteps(steps);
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
      // Structured values are set field by field ("offset=-50mV mode=1").
      const std::vector<Field> fields = KindOf(info) == Kind::kRaw
                                            ? FieldsOf(Read(static_cast<size_t>(index), info))
                                            : std::vector<Field>{};
      if (!fields.empty()) {
        std::vector<uint32_t> pairs;
        std::string why;
        if (!ParseFields(fields, request_.settings[k + 1], &pairs, &why)) {
          error = ItemIdText(info.id) + " " + CaptionText(info) + ": " + why;
          return kExitBadValue;
        }
        steps.push_back(
            {static_cast<size_t>(index), 0, pairs, {}, "'" + request_.settings[k + 1] + "'"});
        continue;
      }
      const ParsedValue parsed = ParseValue(info, request_.settings[k + 1]);
      if (!parsed.ok) {
        error = ItemIdText(info.id) + " " + CaptionText(info) + ": " + parsed.error;
        return kExitBadValue;
      }
      steps.push_back(
          {static_cast<size_t>(index),
           parsed.value,
           {},
           parsed.buffer,
           parsed.has_buffer ? request_.settings[k + 1] : FormatValue(info, parsed.value)});
    }
    return SetSteps(steps);
  }

  // Sets the items in order, each read back after it is set.
  int SetSteps(const std::vector<Step>& steps) {
    const uint32_t operation =
        (request_.store ? ITEM_OPERATION_STORE : 0u) | (request_.apply ? ITEM_OPERATION_APPLY : 0u);
    document["steps"] = nlohmann::json::array();
    for (const Step& step : steps) {
      const ItemInfo& info = infos_[step.index];
      std::vector<uint32_t> buffer(kHostBufferBytes / 4, 0);
      std::copy(step.pairs.begin(), step.pairs.end(), buffer.begin());
      const size_t bytes = step.pairs.empty() ? step.input.size() : 4 * step.pairs.size();
      const uint32_t input_size = static_cast<uint32_t>(std::min<size_t>(bytes, kHostBufferBytes));
      if (step.pairs.empty() && input_size != 0)
        std::memcpy(buffer.data(), step.input.data(), input_size);
      const vexasim::ItemResult result =
          ItemHost::Set(step.index, step.value, operation, buffer.data(), input_size);
      nlohmann::json done = {{"value", step.value},
                             {"operation", operation},
                             {"status", result.status},
                             {"status_text", StatusText(result.status)}};
      document["set"] = done;
      document.erase("item");
      if (!step.pairs.empty()) done["pairs"] = step.pairs;
      if (!StatusOk(result.status)) {
        document["steps"].push_back({{"set", done}});
        error = ItemIdText(info.id) + " " + CaptionText(info) + ": setting " + step.shown + ": " +
                StatusText(result.status);
        return kExitItemFailed;
      }
      // Stored without being applied, a value takes effect at the next
      // start; the item reads back what the hardware has now.
      const bool nextStart = request_.store && !request_.apply;
      text += "set " + ItemIdText(info.id) + " " + CaptionText(info) + " to " + step.shown +
              " (operation " + std::to_string(operation) +
              (nextStart ? ": stored, takes effect at the next start" : "") + ")\n";
      // The setting is done; an item that cannot be read back (a request
      // that is only written, for instance) does not undo that.
      const ItemReading reading = Read(step.index, info);
      Report(reading);
      // Some items read back differently by design (constant readings,
      // values that take effect later): shown, not an error.
      // A structured value is read back field by field in the item's line.
      const bool readable = StatusOk(reading.status) && step.pairs.empty() && step.input.empty();
      const bool matches = readable && reading.value == step.value;
      if (readable && !matches)
        text += "  reads back " + FormatValue(info, reading.value) + ", not the " +
                FormatValue(info, step.value) + " set" +
                (nextStart ? " (the stored value takes effect at the next start)" : "") + "\n";
      done["takes_effect"] = nextStart ? "next start" : "now";
      done["read_back"] = readable ? nlohmann::json(reading.value) : nlohmann::json(nullptr);
      done["matches"] = matches;
      document["set"] = done;
      document["item"] = ItemJson(reading);
      document["steps"].push_back({{"set", done}, {"item", document["item"]}});
    }
    error.clear();
    return kExitOk;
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

  const Request& request_;
  std::vector<ItemInfo> infos_;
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
  Failure failure{kExitOk, ""};
  CommandRun run(request);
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
    if (!PrepareBoard(options, &failure)) {
      code = failure.code;
      run.error = failure.message;
    } else if (!options.board_file.empty() &&
               !state.Open(options.board_file, changes,
                           [](const nlohmann::json& saved, std::string* error) {
                             return vexasim::CurrentBoard().LoadStateChecked(saved, error);
                           },
                           &why, {options.wait_seconds, [&err](const std::string& notice) {
                                    err << "itemtool: " << notice << std::endl;
                                  }})) {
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
      // refused before the first item (unknown item, bad value) set nothing.
      const bool setSomething =
          changes && code != kExitUnknownItem && code != kExitBadValue && code != kExitUsage;
      if (setSomething) {
        nlohmann::json saved;
        vexasim::CurrentBoard().SaveState(saved);
        if (!state.Save(saved, &why) && code == kExitOk) {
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
