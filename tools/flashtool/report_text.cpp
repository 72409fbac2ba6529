#include <cstring>
#include <iostream>

#include "report.h"

namespace flashtool {

std::string ByteCount(int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

namespace {

void PrintFirmware(const char* label, const std::optional<InstalledFirmware>& installed) {
  if (!installed || !installed->has_flash) return;
  const FirmwareRecord& f = installed->record;
  if (!f.found)
    std::cout << label << "no $BOOTEFI$ record\n";
  else
    std::cout << label << f.model << " " << f.version << " (" << f.date << ")\n";
  if (installed->pending)
    std::cout << "Pending:   takes effect at the next restart; the board runs "
              << installed->running->first << " (" << installed->running->second << ")\n";
}

void PrintStage(const char* stage, const std::optional<StageResult>& result) {
  if (!result) return;
  std::cout << (std::string(stage) + ":").append(10 - std::strlen(stage) - 1, ' ')
            << Hex(result->result) << "  " << result->message << "\n";
}

void PrintVerify(const Verification& v) {
  if (!v.compared) {
    std::cout << "Verify:   skipped" << (v.reason.empty() ? "" : ": " + v.reason) << "\n";
    return;
  }
  std::cout << "Verify:   read back from the " << v.method;
  if (v.method != "library read-back" && v.read_back)
    std::cout << " (the library's read-back: " << Hex(v.read_back->result) << ")";
  std::cout << ", " << v.compared->bytes_compared / 1024
            << " KiB written: " << (v.compared->match ? "all match" : "MISMATCH") << "\n";
  for (const RegionCheck& region : v.compared->regions) {
    std::cout << "          " << region.region << " at " << Hex(region.offset) << ", "
              << region.bytes / 1024 << " KiB: ";
    if (region.match)
      std::cout << "match\n";
    else
      std::cout << "differs from " << Hex(region.first_difference) << " ("
                << ByteCount(region.bytes_differing) << ")\n";
  }
}

}  // namespace

void PrintPlan(const Report& r) {
  if (r.board)
    std::cout << "Library:  for " << r.board->name << " (" << r.board->model << "), "
              << r.board->brand << ", firmware " << r.board->firmware << " of " << r.board->date
              << ", flash " << r.board->flash_bytes / (1024 * 1024) << " MiB\n";
  PrintFirmware("Installed: ", r.installed_before);
  PrintFirmware("Installed: ", r.installed);
  if (r.capsule) {
    std::cout << "Capsule:  " << r.capsule->file << ", " << r.capsule->bytes << " bytes\n";
    if (r.capsule->firmware && r.capsule->firmware->found)
      std::cout << "Firmware: " << r.capsule->firmware->model << " "
                << r.version_change.value_or(r.capsule->firmware->version) << " ("
                << r.capsule->firmware->date << ")\n";
  }
  for (const std::string& why : r.forced) std::cout << "Forced:   " << why << "\n";
  if (r.flags && !r.flags->names.empty()) {
    std::string names;
    for (const std::string& n : r.flags->names) names += (names.empty() ? "" : ",") + n;
    std::cout << "Flags:    " << Hex(r.flags->value) << " (" << names << ")\n";
  }
  // Taken against the image installed before the run, so shown before the
  // stages' results.
  if (r.changes) {
    const std::vector<ChangedRange>& list = *r.changes;
    std::cout << "Changes:  " << list.size() << " range" << (list.size() == 1 ? "" : "s") << ", "
              << r.bytes_changed / 1024 << " KiB differ from the installed image";
    constexpr size_t kShown = 6;
    for (size_t i = 0; i < list.size() && i < kShown; ++i)
      std::cout << (i == 0 ? ": " : ", ") << Hex(list[i].offset) << " (" << list[i].bytes / 1024
                << " KiB)";
    if (list.size() > kShown) std::cout << ", ...";
    std::cout << "\n";
  }
  PrintStage("check", r.check);
  if (r.check && r.blocks_to_write)
    std::cout << "Blocks:   " << *r.blocks_to_write << " blocks of 4 KiB ("
              << int64_t{*r.blocks_to_write} * 0x1000 / 1024
              << " KiB) in the regions to update: compared, and written where they differ\n";
  std::cout.flush();
}

// In the order of the run: what was loaded, what the capsule holds and
// changes, each stage's result, the verify, and what the run left; an update
// shows the first part before its progress.
void PrintText(const Report& r) {
  if (!r.plan_shown) PrintPlan(r);
  PrintStage("update", r.update);
  if (r.blocks_written && r.blocks_to_write)
    std::cout << "Written:  " << *r.blocks_written << " of the " << *r.blocks_to_write
              << " blocks (" << int64_t{*r.blocks_written} * 4 << " of "
              << int64_t{*r.blocks_to_write} * 4 << " KiB); the others held the capsule's data\n";
  PrintStage("backup", r.backup);
  if (r.verify) PrintVerify(*r.verify);
  PrintFirmware("Now:       ", r.installed_after);
  if (r.library_interface_version)
    std::cout << "Library interface version: " << *r.library_interface_version << "\n";
  if (r.file && r.bytes)
    std::cout << "Wrote:    " << *r.file << ", " << *r.bytes << " bytes"
              << (r.image_version ? ", firmware " + *r.image_version : "") << "\n";
  if (r.outcome) std::cout << "Outcome:  " << *r.outcome << "\n";
  if (r.error) std::cerr << "flashtool: " << *r.error << "\n";
}

}  // namespace flashtool
