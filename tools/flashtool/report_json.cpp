#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "report.h"

namespace flashtool {

namespace {

nlohmann::json StageJson(const StageResult& stage) {
  return {{"result", Hex(stage.result)}, {"message", stage.message}};
}

// A $BOOTEFI$ record's date ("09/07/2022", month first) in ISO 8601
// ("2022-09-07"); null when the record's text is not such a date.
nlohmann::json IsoDate(const std::string& date) {
  unsigned month = 0, day = 0, year = 0;
  char tail = 0;
  if (date.size() != 10 ||
      std::sscanf(date.c_str(), "%2u/%2u/%4u%c", &month, &day, &year, &tail) != 3 || month < 1 ||
      month > 12 || day < 1 || day > 31)
    return nullptr;
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04u-%02u-%02u", year, month, day);
  return iso;
}

nlohmann::json FirmwareJson(const FirmwareRecord& f) {
  if (!f.found) return {{"found", false}};
  return {{"found", true},
          {"model", f.model},
          {"brand", f.brand},
          {"project", f.project},
          {"version", f.version},
          {"date", f.date},
          {"date_iso", IsoDate(f.date)}};
}

nlohmann::json InstalledJson(const InstalledFirmware& installed) {
  if (!installed.has_flash) return nullptr;
  nlohmann::json j = FirmwareJson(installed.record);
  if (installed.running) {
    j["running"] = {{"version", installed.running->first}, {"date", installed.running->second}};
    j["pending"] = installed.pending;
  }
  return j;
}

nlohmann::json VerifyJson(const Verification& v) {
  nlohmann::json j = {{"method", v.method}};
  if (v.skipped) j["skipped"] = true;
  if (!v.reason.empty()) j["reason"] = v.reason;
  if (v.read_back) j["read_back"] = StageJson(*v.read_back);
  if (v.compared) {
    nlohmann::json regions = nlohmann::json::array();
    for (const RegionCheck& r : v.compared->regions) {
      nlohmann::json region = {
          {"region", r.region}, {"offset", Hex(r.offset)}, {"bytes", r.bytes}, {"match", r.match}};
      if (!r.match) {
        region["first_difference"] = Hex(r.first_difference);
        region["bytes_differing"] = r.bytes_differing;
      }
      regions.push_back(region);
    }
    j["regions"] = regions;
    j["bytes_compared"] = v.compared->bytes_compared;
    j["match"] = v.compared->match;
  } else if (!v.skipped) {
    j["match"] = nullptr;  // nothing to read the flash from
  }
  return j;
}

}  // namespace

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

nlohmann::json ReportJson(const Report& r) {
  nlohmann::json j = nlohmann::json::object();
  if (!r.command.empty()) j["command"] = r.command;
  j["exit_code"] = r.exit_code;
  if (r.error) j["error"] = *r.error;
  if (r.outcome) j["outcome"] = *r.outcome;
  if (r.caller_id) j["caller_id"] = Hex(*r.caller_id);
  if (r.flags) j["flags"] = {{"value", Hex(r.flags->value)}, {"names", r.flags->names}};
  if (r.board)
    j["board"] = {{"model", r.board->model},
                  {"name", r.board->name},
                  {"brand", r.board->brand},
                  {"firmware", r.board->firmware},
                  {"date", r.board->date},
                  {"date_iso", IsoDate(r.board->date)},
                  {"flash_bytes", r.board->flash_bytes}};
  if (r.capsule) {
    j["capsule"] = {{"file", r.capsule->file}, {"bytes", r.capsule->bytes}};
    if (r.capsule->firmware) j["capsule"]["firmware"] = FirmwareJson(*r.capsule->firmware);
  }
  if (r.installed_before) j["installed_before"] = InstalledJson(*r.installed_before);
  if (r.version_change) j["version_change"] = *r.version_change;
  if (r.identity_refused) j["identity_refused"] = *r.identity_refused;
  if (!r.forced.empty()) j["forced"] = r.forced;
  if (r.changes) {
    nlohmann::json ranges = nlohmann::json::array();
    for (const ChangedRange& c : *r.changes)
      ranges.push_back({{"offset", Hex(c.offset)}, {"bytes", c.bytes}});
    j["changes"] = ranges;
    j["bytes_changed"] = r.bytes_changed;
  }
  if (r.check) j["check"] = StageJson(*r.check);
  if (r.blocks_to_write) {
    j["blocks_to_write"] = *r.blocks_to_write;
    j["bytes_to_write"] = int64_t{*r.blocks_to_write} * 0x1000;
  }
  if (r.update) j["update"] = StageJson(*r.update);
  if (r.blocks_written) {
    j["blocks_written"] = *r.blocks_written;
    j["bytes_written"] = int64_t{*r.blocks_written} * 0x1000;
  }
  if (r.installed_after) j["installed_after"] = InstalledJson(*r.installed_after);
  if (r.flash_written) j["flash_written"] = *r.flash_written;
  if (r.verify) j["verify"] = VerifyJson(*r.verify);
  if (r.backup) j["backup"] = StageJson(*r.backup);
  if (r.installed) j["installed"] = InstalledJson(*r.installed);
  if (r.library_interface_version) j["library_interface_version"] = *r.library_interface_version;
  if (r.file) j["file"] = *r.file;
  if (r.bytes) j["bytes"] = *r.bytes;
  // The image a written capsule holds, under the name a capsule's firmware
  // has everywhere else.
  if (r.image_version) {
    j["firmware"] = {{"version", *r.image_version}};
    if (r.image_date)
      j["firmware"].update({{"date", *r.image_date}, {"date_iso", IsoDate(*r.image_date)}});
  }
  j["schema"] = kJsonSchema;
  return j;
}

void Emit(bool json, const Report& report) {
  // File names need not be UTF-8: bytes that are not are shown replaced.
  if (json)
    std::cout << ReportJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
  else
    PrintText(report);
}

}  // namespace flashtool
