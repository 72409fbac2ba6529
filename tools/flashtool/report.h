// What a command of the flash tool did, as one typed report; one writer
// makes it a JSON document for scripts, another text for people.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace flashtool {

// A 32-bit number as the reports show it ("0x01F00000").
std::string Hex(uint32_t v);
// "1 byte", "512 bytes".
std::string ByteCount(int64_t n);

// A $BOOTEFI$ record: the firmware an image holds.
struct FirmwareRecord {
  bool found = false;
  std::string model;
  std::string brand;
  std::string project;
  std::string version;
  std::string date;
};

// The firmware installed on the board; no record at all when the board has
// no flash chip.
struct InstalledFirmware {
  bool has_flash = false;
  FirmwareRecord record;
  // The firmware the board started with ("04.11", "09/07/2022"), when known:
  // an image written since then is pending until the next restart.
  std::optional<std::pair<std::string, std::string>> running;
  bool pending = false;
};

// The board identity the update library publishes.
struct LibraryIdentity {
  std::string model;
  std::string name;
  std::string brand;
  std::string firmware;  // "04.11"
  std::string date;
  uint32_t flash_bytes = 0;
};

// A library call's result code and the message it left.
struct StageResult {
  uint32_t result = 0;
  std::string message;
};

struct RunFlags {
  uint32_t value = 0;
  std::vector<std::string> names;
};

struct CapsuleFile {
  std::string file;
  uint64_t bytes = 0;
  std::optional<FirmwareRecord> firmware;  // once its identity was read
};

// A range of the flash where the capsule's image differs from the installed
// one.
struct ChangedRange {
  uint32_t offset = 0;
  int64_t bytes = 0;
};

// One region of the update's plan, compared after the run.
struct RegionCheck {
  std::string region;  // "R1" .. "R10", "outside the plan"
  uint32_t offset = 0;
  int64_t bytes = 0;  // compared
  bool match = true;
  uint32_t first_difference = 0;  // with a mismatch
  int64_t bytes_differing = 0;
};

// The blocks an update wrote, compared with what they should hold.
struct WriteComparison {
  std::vector<RegionCheck> regions;
  int64_t bytes_compared = 0;
  bool match = true;
};

// The verify after write: skipped (with or without a reason), not possible
// (no flash chip to read: no match either way), or a comparison.
struct Verification {
  std::string method;  // "library read-back", "flash chip", "none"
  bool skipped = false;
  std::string reason;                    // why it was skipped, if told
  std::optional<StageResult> read_back;  // the library's read-back
  std::optional<WriteComparison> compared;
};

struct Report {
  std::string command;  // empty for a usage error
  int exit_code = 0;
  std::optional<std::string> error;
  std::optional<std::string> outcome;

  // check, update
  std::optional<uint32_t> caller_id;
  std::optional<RunFlags> flags;
  std::optional<LibraryIdentity> board;
  std::optional<CapsuleFile> capsule;
  std::optional<InstalledFirmware> installed_before;
  std::optional<std::string> version_change;    // "04.11 → 04.12"
  std::optional<std::string> identity_refused;  // "model", "reinstall", "older"
  std::vector<std::string> forced;              // identity checks overridden
  std::optional<std::vector<ChangedRange>> changes;
  int64_t bytes_changed = 0;
  std::optional<StageResult> check;
  std::optional<int32_t> blocks_to_write;
  // update
  bool plan_shown = false;  // text: the part before the update was printed before it ran
  std::optional<int32_t> blocks_written;  // the 4 KiB blocks the update erased or wrote
  std::optional<StageResult> update;
  std::optional<InstalledFirmware> installed_after;
  std::optional<bool> flash_written;
  std::optional<Verification> verify;
  // backup
  std::optional<StageResult> backup;
  // info
  std::optional<InstalledFirmware> installed;
  std::optional<uint32_t> library_interface_version;
  // backup, make-capsule, demo-capsule: the file written
  std::optional<std::string> file;
  std::optional<uint64_t> bytes;
  std::optional<std::string> image_version;
  std::optional<std::string> image_date;
};

// Version of the JSON report's shape (tools/flashtool/README.md).
constexpr int kJsonSchema = 1;

// The report as one JSON document, with its "schema".
nlohmann::json ReportJson(const Report& report);
// The report as text for people: the lines on standard output, the error
// on standard error.
void PrintText(const Report& report);
// The text up to the check's result: the versions, the changes and the
// blocks, shown before an update's progress.
void PrintPlan(const Report& report);
// The report as one JSON document with --json, else as text.
void Emit(bool json, const Report& report);

}  // namespace flashtool

namespace flashtool {

// Ends a command with `error`: the report carries it and the exit code.
inline int Fail(Report& report, int code, const std::string& error) {
  report.error = error;
  report.exit_code = code;
  return code;
}

}  // namespace flashtool
