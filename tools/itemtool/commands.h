// The item tool's commands: prepare the simulated board, load the item
// provider into the stand-in host, run one command on its items and report
// as text or as JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/state_file.h"

namespace itemtool {

// Exit codes scripts can rely on (exit_codes.h says what each means).
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitUnknownItem = 2,
  kExitBadValue = 3,
  kExitItemFailed = 4,
  kExitLoadFailure = 5,  // the number the flash tool gives a load failure too
};

// Version of the JSON documents' shape (tools/itemtool/README.md).
constexpr int kJsonSchema = 1;

struct RunOptions {
  std::string variant_file;   // JSON merge patch over the reference board
  std::string board_file;     // non-volatile board state, loaded and saved
  std::string provider_path;  // empty: the provider beside the tool
  bool trace = false;
  bool json = false;
  bool terminal = false;  // the output is a terminal (sensors --watch clears it)
  bool timing = false;    // show the hardware time of each item call
  // How long to wait for another run's lock on the board state file.
  uint32_t wait_seconds = vexasim::kDefaultStateWaitSeconds;
};

enum class Command { kList, kGet, kSet, kSensors, kExport, kImport };

struct Request {
  Command command = Command::kList;
  bool changed = false;               // list: only settings off their default
  std::string item;                   // get
  int32_t selector = 0;               // get: value handed to the item
  std::vector<std::string> settings;  // set: item, value, item, value, ...
  bool store = false;
  bool apply = false;
  std::string file;           // export, import: the profile
  bool dry_run = false;       // import: check and show, set nothing
  bool skip_missing = false;  // import: leave out items this board does not have
  double watch_seconds = 0;   // sensors: refresh every so many seconds (0: once)
  int watch_count = 0;        // sensors --watch: refreshes before stopping (0: until interrupted)
};

// A profile file's marker, so that another JSON file is not taken for one.
constexpr const char* kProfileFormat = "vexa-item-profile-1";

// Runs one command; the result goes to `out`, traces and text-mode errors
// to `err` (in JSON mode everything goes to `out` as one document).
int Run(const RunOptions& options, const Request& request, std::ostream& out, std::ostream& err);

// A usage error (exit code kExitUsage): with `json` one document ("error",
// "exit_code") on `out`, else "itemtool: MESSAGE" on `err`, followed by the
// pointer to --help when `help_hint` is set.
int UsageError(bool json, const std::string& message, bool help_hint, std::ostream& out,
               std::ostream& err);

// Debug output as a terminal shows it: one line per trace, CR LF as LF.
std::string TerminalLine(const std::string& trace);

}  // namespace itemtool
