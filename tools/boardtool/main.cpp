// boardtool: the simulated board's front panel: its identity and state, its
// ACPI tables as files, and an external programmer on its flash chip.
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "command_line.h"
#include "commands.h"
#include "tool_start.h"

namespace {

constexpr const char* kFooter = R"(
The board state file (--board) holds the whole simulated board: its flash,
variables and CMOS, and the registers of its chips. It is loaded before the
command and saved after a flash-write, a restart, a power-cycle or a wait, so
the other tools see what was programmed. A missing file starts from the
built-in board; flash-write and wait need one, to keep what they did.

flash-read and flash-write reach the chip as a programmer clipped to it does:
the firmware and its secure flash policy are not asked. Use them to back up a
board whose firmware refuses a backup, or to bring back a board whose
firmware does not start.

Exit codes:
  0  done
  1  usage error, unreadable or unwritable file
  2  refused before touching the flash (an image file of the wrong size)
  3  failed after writing to the flash: the chip does not read back as the file
  4  the board, its state file or the variant could not be loaded
  5  the board does not start: its flash holds no firmware the start can use)";

}  // namespace

int main(int argc, char** argv) {
  vexatools::IgnoreFileSizeLimitSignal();
  boardtool::Options options;
  std::string argument;
  vexatools::CommandLine line("boardtool", "boardtool: the simulated board's front panel",
                              std::string("boardtool ") + VEXA_TOOLS_VERSION);
  line.SetFooter(kFooter);
  line.RequireCommand();
  line.tool()
      .Flag("--json", &options.json, "Print one JSON document (errors as {\"error\": ...})")
      .Option("--board", "FILE", &options.board_file,
              "Board state file: loaded before the command, saved after a flash-write, a start or "
              "a wait")
      .Option("--variant", "FILE", &options.variant_file,
              "JSON merge patch over the reference board description");
  for (size_t i = 0; i < std::size(boardtool::kCommands); ++i) {
    const boardtool::CommandSpec& c = boardtool::kCommands[i];
    vexatools::Section& command = line.AddCommand(static_cast<int>(i), c.name, c.help);
    if (c.argument != nullptr) command.Argument(c.argument, &argument, c.argument_help);
  }

  const bool json = vexatools::WantsJson(argc, argv);
  const vexatools::CommandLine::Result parsed = line.Parse(argc, argv);
  if (parsed.outcome == vexatools::CommandLine::Outcome::kPrint) {
    std::cout << parsed.text;
    return boardtool::kExitDone;
  }
  if (parsed.outcome == vexatools::CommandLine::Outcome::kError) {
    if (json)
      boardtool::Emit(true, {{"error", parsed.text}, {"exit_code", boardtool::kExitUsage}});
    else
      std::cerr << "boardtool: " << parsed.text << "\nRun with --help for more information.\n";
    return boardtool::kExitUsage;
  }
  const int chosen = line.Chosen(-1);
  if (chosen < 0) return boardtool::kExitUsage;  // a command is required: not reached
  nlohmann::json report = nlohmann::json::object();
  const boardtool::CommandSpec& command = boardtool::kCommands[chosen];
  report["command"] = command.name;
  const int code = command.run(options, argument, report);
  report["exit_code"] = code;
  boardtool::Emit(json, report);
  return code;
}
