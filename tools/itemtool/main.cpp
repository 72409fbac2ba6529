// itemtool: lists, reads and sets the items of the board's item provider,
// loaded into the stand-in item host on the simulated board.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "common/exit_codes.h"
#include "exit_codes.h"

namespace {

constexpr const char* kFooter =
    R"(Items are named by exact caption, by id (hexadecimal, with or without 0x)
or by caption ignoring case, tried in that order. VALUE is an index ("6000"),
a value with its unit ("100 MHz", "1.25 V", "45 C"), an option caption
("Auto") or on/off; a bare number is the index (a sensor's reading, or the
value itself for items without a range).

Examples:
  itemtool list
  itemtool get "BCLK Frequency"
  itemtool set "BCLK Frequency" "100 MHz" --apply
  itemtool --board state.json set "Fast Boot" Auto --store
  itemtool set "Physical performance core select" 1 "Performance Core Ratio" 44
  itemtool sensors
  itemtool sensors --watch 2
  itemtool --json sensors

Traces (--trace) go to standard error, or into "traces" with --json.

)";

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
  itemtool::RunOptions options;
  itemtool::Request request;

  vexatools::CommandLine line("itemtool",
                              "itemtool: the board's setup items, as the item host sees them",
                              std::string("itemtool ") + VEXA_TOOLS_VERSION);
  line.SetFooter(kFooter + vexatools::ExitCodeHelp(itemtool::kExitCodes));
  line.tool()
      .Flag("--trace", &options.trace, "Show the debug traces of the run")
      .Flag("--json", &options.json, "Print one JSON document (errors as {\"error\": ...})")
      .Option("--board", "FILE", &options.board_file,
              "Board state file: loaded before the provider, saved after the command")
      .Option("--wait", "SECONDS", &options.wait_seconds,
              "Wait up to SECONDS (<= 86400) for another run using the board state file (10)")
      .Option("--variant", "FILE", &options.variant_file,
              "JSON merge patch over the reference board description")
      .Option("--provider", "FILE", &options.provider_path,
              "Item provider to load (default: libSETUPITEMS32.so beside itemtool)");

  using itemtool::Command;
  line.AddCommand(Command::kList, "list", "List every item by group (the default)")
      .Flag("--changed", &request.changed,
            "Only the settings whose value differs from their default");
  line.AddCommand(Command::kGet, "get", "Read one item")
      .Argument("ITEM", &request.item, "Item id or caption")
      .Option("--selector", "N", &request.selector,
              "Value handed to the item before the read (items that report one of several)");
  line.AddCommand(Command::kSet, "set",
                  "Set items in the order given, each read back after it is set")
      .Arguments("ITEM VALUE", &request.settings,
                 "Item id or caption, then an index, a value with unit, an option caption or "
                 "on/off; more pairs may follow",
                 2)
      .Flag("--store", &request.store, "Store the setting in firmware (operation bit 0)")
      .Flag("--apply", &request.apply, "Apply the setting to the hardware now (operation bit 1)");
  line.AddCommand(Command::kSensors, "sensors",
                  "Show the hardware-monitor readings with their limits, as lm-sensors does")
      .Option("--watch", "SECONDS", &request.watch_seconds,
              "Refresh every SECONDS (<= 86400) until interrupted (--json: one document a line)",
              vexatools::Bound::kPositive)
      .Option("--count", "N", &request.watch_count, "With --watch: stop after N refreshes",
              vexatools::Bound::kNonNegative);
  line.AddCommand(Command::kExport, "export", "Write every setting's value to a profile file")
      .Argument("FILE", &request.file, "Profile file to write (JSON)");
  line.AddCommand(Command::kImport, "import",
                  "Set the values of a profile: all checked first, then set in chain order")
      .Argument("FILE", &request.file, "Profile file (from export)")
      .Flag("--dry-run", &request.dry_run, "Check and show the changes, set nothing")
      .Flag("--store", &request.store, "Store the settings in firmware (bit 0)")
      .Flag("--apply", &request.apply, "Apply the settings now (bit 1)");

  const vexatools::CommandLine::Result parsed = line.Parse(argc, argv);
  if (parsed.outcome == vexatools::CommandLine::Outcome::kPrint) {
    std::cout << parsed.text;
    return 0;
  }
  if (parsed.outcome == vexatools::CommandLine::Outcome::kError)
    return itemtool::UsageError(WantsJson(argc, argv), parsed.text, true, std::cout, std::cerr);

  if (options.wait_seconds > vexasim::kMaxStateWaitSeconds) {
    const std::string message = "option '--wait': " + std::to_string(options.wait_seconds) +
                                " is out of range (0 to " +
                                std::to_string(vexasim::kMaxStateWaitSeconds) + " seconds)";
    return itemtool::UsageError(WantsJson(argc, argv), message, false, std::cout, std::cerr);
  }
  request.command = line.Chosen(Command::kList);  // without a command, the listing
  if (request.command == Command::kSet && request.settings.size() % 2 != 0) {
    const std::string message = "set takes pairs of ITEM and VALUE";
    return itemtool::UsageError(WantsJson(argc, argv), message, false, std::cout, std::cerr);
  }
  options.terminal = !options.json && isatty(STDOUT_FILENO);
  return itemtool::Run(options, request, std::cout, std::cerr);
}
