// The flash tool's commands, run against the firmware update library on the
// simulated board. Each fills a typed report and returns the exit code.
#pragma once

#include <cstdint>
#include <string>

#include "common/state_file.h"
#include "report.h"

namespace flashtool {

// Exit codes scripts can rely on (exit_codes.h says what each means).
enum ExitCode : int {
  kExitDone = 0,
  kExitUsage = 1,
  kExitRefused = 2,
  kExitFailedAfterWrite = 3,
  kExitLoadFailure = 5,  // the number the item tool gives a load failure too
};

struct Options {
  bool json = false;
  bool quiet = false;  // no progress bar
  std::string board_file;
  std::string variant_file;
  std::string library_path;
  uint32_t caller_id = 0x0000017F;
  uint32_t flags = 0;
  // The capsule's identity checks: the same version again, an older one,
  // another board's model (or no $BOOTEFI$ record at all).
  bool allow_reinstall = false;
  bool allow_older = false;
  bool force = false;
  // After an update, compare what the flash holds with what was written.
  bool verify = true;
  // How long to wait for another run's lock on the board state file.
  uint32_t wait_seconds = vexasim::kDefaultStateWaitSeconds;
};

// Commands on the board through the library.
int Check(const Options& options, const std::string& capsule, Report& report);
int Update(const Options& options, const std::string& capsule, Report& report);
int Backup(const Options& options, const std::string& file, Report& report);
int Info(const Options& options, Report& report);
// Capsule files.
// Both sign the capsule with the key of the board (--variant) they run on.
int MakeCapsule(const Options& options, const std::string& image, const std::string& out,
                uint32_t romOffset, Report& report);
int DemoCapsule(const Options& options, const std::string& out, Report& report);

// A usage error's report ("error", "exit_code" 1), emitted as a command's is.
void EmitUsageError(bool json, const std::string& message);

// The command of a command line and its arguments.
enum class Command { kNone, kCheck, kUpdate, kBackup, kInfo, kMakeCapsule, kDemoCapsule };
struct Request {
  Command command = Command::kNone;
  std::string capsule;  // check, update
  std::string file;     // backup
  std::string image;    // make-capsule
  std::string out;      // make-capsule, demo-capsule
  uint32_t rom_offset = 0x1000;
};
// Runs the command and emits its report; returns the exit code.
int Run(const Options& options, const Request& request, bool json);

}  // namespace flashtool
