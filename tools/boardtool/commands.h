// The board tool's commands on the simulated board, as the board's own
// hardware shows them: no firmware or update library in between. Each fills
// a JSON report and returns the exit code.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace boardtool {

// Exit codes scripts can rely on.
enum ExitCode : int {
  kExitDone = 0,
  kExitUsage = 1,             // bad arguments, unreadable or unwritable files
  kExitRefused = 2,           // refused before touching the flash
  kExitFailedAfterWrite = 3,  // the chip does not read back as the file written to it
  kExitBoard = 4,             // the board, its state file or the variant could not be loaded
  kExitNoStart = 5,           // the board does not start: its flash cannot be used
};

// Version of the JSON report's shape (tools/boardtool/README.md).
constexpr int kJsonSchema = 1;

struct Options {
  bool json = false;
  std::string board_file;
  std::string variant_file;
};

// One command: its name and help, its one argument (none when null) and what
// runs it. The tool's command line and its dispatch are made from the table,
// so a command is one row and one function.
struct CommandSpec {
  const char* name;
  const char* help;
  const char* argument;       // null: the command takes none
  const char* argument_help;  // null: the command takes none
  int (*run)(const Options& options, const std::string& argument, nlohmann::json& report);
};

int Status(const Options& options, const std::string& unused, nlohmann::json& report);
int AcpiDump(const Options& options, const std::string& folder, nlohmann::json& report);
int FlashRead(const Options& options, const std::string& file, nlohmann::json& report);
int FlashWrite(const Options& options, const std::string& file, nlohmann::json& report);
int Restart(const Options& options, const std::string& unused, nlohmann::json& report);
int PowerCycle(const Options& options, const std::string& unused, nlohmann::json& report);
int Show(const Options& options, const std::string& unused, nlohmann::json& report);
int Wait(const Options& options, const std::string& seconds, nlohmann::json& report);

constexpr CommandSpec kCommands[] = {
    {"status", "Show the board's identity and state in brief", nullptr, nullptr, Status},
    {"acpi-dump", "Write each ACPI table to a file named by its signature (FACP.dat, ...)", "DIR",
     "Folder to write the tables into (made when missing)", AcpiDump},
    {"flash-read", "Read the whole flash chip, as a programmer on the chip does", "FILE",
     "Image file to write (32 MiB)", FlashRead},
    {"flash-write", "Write the whole flash chip, as a programmer on the chip does", "FILE",
     "32 MiB image file to write to the chip", FlashWrite},
    {"restart", "Reset the board with power kept (warm start) and run the firmware's start",
     nullptr, nullptr, Restart},
    {"power-cycle", "Remove the board's power and give it back (cold start)", nullptr, nullptr,
     PowerCycle},
    {"show", "Show the installed firmware, what the last start did and what waits for the next",
     nullptr, nullptr, Show},
    {"wait", "Leave the board running with no tool on it for a while of its virtual time",
     "SECONDS", "Seconds to pass, 0 to 31536000 (a year)", Wait},
};

// The report with its "schema": one JSON document with --json, else as text.
void Emit(bool json, const nlohmann::json& report);

}  // namespace boardtool
