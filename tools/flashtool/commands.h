// The flash tool's commands, run against the firmware update library on the
// simulated board. Each fills a JSON report and returns the exit code.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace flashtool {

// Exit codes scripts can rely on.
enum ExitCode : int {
  kExitDone = 0,
  kExitUsage = 1,             // bad arguments, unreadable or unwritable files
  kExitRefused = 2,           // refused before touching the flash
  kExitFailedAfterWrite = 3,  // the flash was written, then the run failed
  kExitBoard = 4,             // the board, its state file or the library could not be loaded
};

// Version of the JSON report's shape (tools/flashtool/README.md).
constexpr int kJsonSchema = 1;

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
};

// A 32-bit number as the reports show it ("0x01F00000").
std::string Hex(uint32_t v);

// Orders firmware versions ("04.11" < "04.12" < "4.13"): by number, part by
// part; texts that are not dotted numbers by their characters.
int CompareVersions(const std::string& a, const std::string& b);

// Parses "partial,clear-nv", "0x900" or a mix ("partial+0x8"); false with
// `error` set when a name is unknown.
bool ParseFlags(const std::string& text, uint32_t* flags, std::string* error);
std::string FlagNames(uint32_t flags);
// A caller identity: a number of 0..0xFFFFFFFF (decimal or 0x hexadecimal);
// false with `error` set for anything else.
bool ParseCallerId(const std::string& text, uint32_t* id, std::string* error);
std::string FlagHelp();

// Commands on the board through the library.
int Check(const Options& options, const std::string& capsule, nlohmann::json& report);
int Update(const Options& options, const std::string& capsule, nlohmann::json& report);
int Backup(const Options& options, const std::string& file, nlohmann::json& report);
int Info(const Options& options, nlohmann::json& report);
// Capsule files.
// Both sign the capsule with the key of the board (--variant) they run on.
int MakeCapsule(const Options& options, const std::string& image, const std::string& out,
                uint32_t romOffset, nlohmann::json& report);
int DemoCapsule(const Options& options, const std::string& out, nlohmann::json& report);

// The report as text for people.
void PrintText(const nlohmann::json& report);
// The report with its "schema": one JSON document with --json, else as text.
void Emit(bool json, const nlohmann::json& report);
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
