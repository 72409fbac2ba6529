// flashtool: checks a firmware capsule, flashes it or backs the installed
// firmware up, through the firmware update library on the simulated board.
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "common/exit_codes.h"
#include "exit_codes.h"
#include "flags.h"
#include "tool_start.h"

namespace {

// Follows the flag list from FlagHelp() in the help; the raw string opens with a line break, so
// its first line never runs on from that list. The exit codes repeat ExitCode in commands.h, so a
// change to one belongs in both.
constexpr const char* kFooter = R"(
Try an update in two commands:
  flashtool demo-capsule demo.cap
  flashtool --board board.json update demo.cap
and see it stay: flashtool --board board.json info

The board state file (--board) holds the simulated board's flash, variables
and CMOS: it is loaded before the command and saved after it, so the next run
sees what this one flashed. A missing file starts from the built-in board.

)";

}  // namespace

int main(int argc, char** argv) {
  vexatools::IgnoreFileSizeLimitSignal();
  flashtool::Options options;
  flashtool::Request request;
  std::string callerText;
  std::vector<std::string> flagTexts;

  bool noVerify = false;
  vexatools::CommandLine line("flashtool",
                              "flashtool: check, flash and back up the board's firmware",
                              std::string("flashtool ") + VEXA_TOOLS_VERSION);
  line.SetFooter(flashtool::FlagHelp() + kFooter + vexatools::ExitCodeHelp(flashtool::kExitCodes));
  line.RequireCommand();
  vexatools::BoardFileOptions(
      line.tool()
          .Flag("--json", &options.json, "Print one JSON document (errors as {\"error\": ...})")
          .Flag("--quiet", &options.quiet, "No progress bar"),
      &options.board_file, "Board state file: loaded before the command, saved after it",
      &options.wait_seconds, &options.variant_file)
      .Option("--library", "FILE", &options.library_path,
              "Firmware update library (default: the one beside flashtool)")
      .Option("--caller-id", "N", &callerText,
              "Caller identity written to FWUX_caller_id (default 0x0000017F)")
      .Option("--flags", "FLAGS", &flagTexts, "Run flags by name or number (see below)")
      .Flag("--allow-reinstall", &options.allow_reinstall,
            "Flash a capsule of the installed version again")
      .Flag("--allow-older", &options.allow_older,
            "Flash a capsule older than the installed firmware")
      .Flag("--no-verify", &noVerify,
            "After an update, do not compare the flash with what was written")
      .Flag("--force", &options.force,
            "Flash a capsule for another model or without a $BOOTEFI$ record");

  using flashtool::Command;
  line.AddCommand(Command::kCheck, "check", "Validate a capsule (nothing is written)")
      .Argument("CAPSULE", &request.capsule, "Capsule file");
  line.AddCommand(Command::kUpdate, "update", "Validate a capsule, then flash it")
      .Argument("CAPSULE", &request.capsule, "Capsule file");
  line.AddCommand(Command::kBackup, "backup", "Save the installed 32 MiB image")
      .Argument("FILE", &request.file, "Image file to write");
  line.AddCommand(Command::kInfo, "info", "Show the board and its installed firmware");
  line.AddCommand(Command::kMakeCapsule, "make-capsule", "Build a capsule from a 32 MiB image")
      .Argument("IMAGE", &request.image, "32 MiB flash image")
      .Argument("OUT", &request.out, "Capsule file to write")
      .Option("--rom-offset", "N", &request.rom_offset,
              "Offset of the image in the capsule (4096)");
  line.AddCommand(Command::kDemoCapsule, "demo-capsule",
                  "Write a capsule of the reference firmware with a new version (04.12)")
      .Argument("OUT", &request.out, "Capsule file to write");

  const bool json = vexatools::WantsJson(argc, argv);
  const vexatools::CommandLine::Result parsed = line.Parse(argc, argv);
  if (parsed.outcome == vexatools::CommandLine::Outcome::kPrint) {
    vexatools::PrintRequested(parsed, json, "flashtool", VEXA_TOOLS_VERSION,
                              flashtool::kJsonSchema);
    return 0;
  }
  if (parsed.outcome == vexatools::CommandLine::Outcome::kError) {
    if (json)
      flashtool::EmitUsageError(true, parsed.text);
    else
      std::cerr << "flashtool: " << parsed.text << "\nRun with --help for more information.\n";
    return flashtool::kExitUsage;
  }

  options.verify = !noVerify;
  std::string error;
  if (!callerText.empty() && !flashtool::ParseCallerId(callerText, &options.caller_id, &error))
    error = "bad caller id '" + callerText + "': " + error;
  if (options.wait_seconds > vexasim::kMaxStateWaitSeconds)
    error = vexatools::WaitRangeError(options.wait_seconds);
  for (const std::string& t : flagTexts)
    if (error.empty()) flashtool::ParseFlags(t, &options.flags, &error);
  if (!error.empty()) {
    flashtool::EmitUsageError(json, error);
    return flashtool::kExitUsage;
  }

  request.command = line.Chosen(Command::kNone);
  return flashtool::Run(options, request, json);
}
