// flashtool: checks a firmware capsule, flashes it or backs the installed
// firmware up, through the firmware update library on the simulated board.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>

#include "command_hint.h"
#include "commands.h"

namespace {

constexpr const char* kFooter = R"(
Try an update in two commands:
  flashtool demo-capsule demo.cap
  flashtool --board board.json update demo.cap
and see it stay: flashtool --board board.json info

The board state file (--board) holds the simulated board's flash, variables
and CMOS: it is loaded before the command and saved after it, so the next run
sees what this one flashed. A missing file starts from the built-in board.

Exit codes:
  0  done (capsule valid, update written or handed to the firmware, backup saved)
  1  usage error, unreadable or unwritable file
  2  refused before touching the flash (result code in the report)
  3  failed after writing to the flash (result code in the report), or the
     flash does not hold what was written (verify after write)
  4  the board, its state file, the variant or the update library could not be loaded)";

bool WantsJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--json") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write fails with EFBIG and is reported,
  // instead of the signal ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  flashtool::Options options;
  flashtool::Request request;
  std::string callerText;
  std::vector<std::string> flagTexts;

  CLI::App app{"flashtool: check, flash and back up the board's firmware"};
  app.footer(flashtool::FlagHelp() + kFooter);
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", std::string("flashtool ") + VEXA_TOOLS_VERSION);
  app.add_flag("--json", options.json, "Print one JSON document (errors as {\"error\": ...})");
  app.add_flag("--quiet", options.quiet, "No progress bar");
  app.add_option("--board", options.board_file,
                 "Board state file: loaded before the command, saved after it");
  app.add_option("--variant", options.variant_file,
                 "JSON merge patch over the reference board description");
  app.add_option("--library", options.library_path,
                 "Firmware update library (default: the one beside flashtool)");
  app.add_option("--caller-id", callerText,
                 "Caller identity written to FWUX_caller_id (default 0x0000017F)");
  app.add_option("--flags", flagTexts, "Run flags by name or number (see below)");
  app.add_flag("--allow-reinstall", options.allow_reinstall,
               "Flash a capsule of the installed version again");
  app.add_flag("--allow-older", options.allow_older,
               "Flash a capsule older than the installed firmware");
  bool noVerify = false;
  app.add_flag("--no-verify", noVerify,
               "After an update, do not compare the flash with what was written");
  app.add_flag("--force", options.force,
               "Flash a capsule for another model or without a $BOOTEFI$ record");

  CLI::App* check = app.add_subcommand("check", "Validate a capsule (nothing is written)");
  check->add_option("CAPSULE", request.capsule, "Capsule file")->required();
  CLI::App* update = app.add_subcommand("update", "Validate a capsule, then flash it");
  update->add_option("CAPSULE", request.capsule, "Capsule file")->required();
  CLI::App* backup = app.add_subcommand("backup", "Save the installed 32 MiB image");
  backup->add_option("FILE", request.file, "Image file to write")->required();
  CLI::App* info = app.add_subcommand("info", "Show the board and its installed firmware");
  CLI::App* make = app.add_subcommand("make-capsule", "Build a capsule from a 32 MiB image");
  make->add_option("IMAGE", request.image, "32 MiB flash image")->required();
  make->add_option("OUT", request.out, "Capsule file to write")->required();
  make->add_option("--rom-offset", request.rom_offset, "Offset of the image in the capsule (4096)");
  CLI::App* demo = app.add_subcommand(
      "demo-capsule", "Write a capsule of the reference firmware with a new version (04.12)");
  demo->add_option("OUT", request.out, "Capsule file to write")->required();

  const bool json = WantsJson(argc, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Every usage error is exit code 1, whatever the parser's own number.
    const std::string message = e.what() + vexatools::CommandHint(app, argc, argv);
    if (json)
      flashtool::EmitUsageError(true, message);
    else
      std::cerr << "flashtool: " << message << "\nRun with --help for more information.\n";
    return flashtool::kExitUsage;
  }

  options.verify = !noVerify;
  std::string error;
  if (!callerText.empty() && !flashtool::ParseCallerId(callerText, &options.caller_id, &error))
    error = "bad caller id '" + callerText + "': " + error;
  for (const std::string& t : flagTexts)
    if (error.empty()) flashtool::ParseFlags(t, &options.flags, &error);
  if (!error.empty()) {
    flashtool::EmitUsageError(json, error);
    return flashtool::kExitUsage;
  }

  if (*check) request.command = flashtool::Command::kCheck;
  if (*update) request.command = flashtool::Command::kUpdate;
  if (*backup) request.command = flashtool::Command::kBackup;
  if (*info) request.command = flashtool::Command::kInfo;
  if (*make) request.command = flashtool::Command::kMakeCapsule;
  if (*demo) request.command = flashtool::Command::kDemoCapsule;
  return flashtool::Run(options, request, json);
}
