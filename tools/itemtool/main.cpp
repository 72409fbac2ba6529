// itemtool: lists, reads and sets the items of the board's item provider,
// loaded into the stand-in item host on the simulated board.
#include <unistd.h>

#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "common/exit_codes.h"
#include "exit_codes.h"
#include "tool_start.h"

namespace {

// Printed as it stands, line breaks included. The lookup order it describes is the one FindItem
// follows, so a change there needs a change here.
constexpr const char* kFooter =
    R"(Items are named by exact caption, by id (hexadecimal, with or without 0x)
or by caption ignoring case, tried in that order; a caption that names a
setting and a reading picks the setting, and says so.

"itemtool set --help" says how values are read and what set does.

Examples:
  itemtool list
  itemtool get "BCLK Frequency"
  itemtool set "BCLK Frequency" "100 MHz" --apply
  itemtool --board state.json set "Fast Boot" Auto --store
  itemtool set "DRAM VDD Voltage" 1.2 --apply
  itemtool set "SIO Fan Source" "words:1 50" --apply
  itemtool sensors
  itemtool sensors --watch 2
  itemtool --json sensors

Traces (--trace) go to standard error, or into "traces" with --json.

)";

// Shown for the set command only. The "index:" form it mentions is also what IndexText writes and
// ParseProfileValue reads in profiles.
constexpr const char* kSetFooter =
    R"(VALUE is read as the listing shows values: a number in the unit the listing
shows ("100" is 100 MHz for the base clock, "1.2" is 1.2 V) or with its unit
("100 MHz", "1.25 V"); a ratio as its multiplier ("44", "44x") or the clock
it gives ("4400 MHz"); an option caption ("Auto") or the number an option's
caption ends in ("5" for "Level 5"); on/off. An index only as "index:6000".
Items without a range take the number itself. Items that take their input
from the host's buffer (the fan temperature sources, the low-speed switches)
take "words:W W ..." (32-bit words) or "bytes:B B ..." (bytes); a list longer
than the host's 1024-byte buffer is refused, not cut. The internal voltages
take their fields by name ("offset=-50mV target=1.2V mode=1").

set needs --store (operation bit 0: the item keeps the value in a firmware
variable, applied at the next restart) or --apply (bit 1: the hardware is
set now), or both; without either it is refused. After each item the tool
says what the set did: the firmware variable written, the devices
programmed, or "nothing stored or applied". A core ratio is committed for
the core group its select item names (the tool sets the select item to 0xFF,
the ratio again, and the selection back).

Examples:
  itemtool set "Physical performance core select" 1 "Performance Core Ratio" 44 --apply
  itemtool set "Global Core SVID Voltage" "offset=-50mV" --apply
  itemtool set "AUX1 Fan Low Speed Control Switch" "bytes:0 1" --apply
  itemtool --board state.json set "CPU Load-line Calibration" 5 --store
)";

}  // namespace

// Declares the command line, parses it into options and request, refuses combinations the parser
// was not told about, and then hands both to Run, whose result is the exit status. Each early
// return comes before Run, so a refused command line sets no item and loads no provider.
int main(int argc, char** argv) {
  // Called first, so that it is in force before a state or profile file can be written.
  vexatools::IgnoreFileSizeLimitSignal();
  // The parser is given the addresses of members of these two objects and fills them during Parse.
  // They must therefore be declared before the command line and stay in place until Run returns.
  itemtool::RunOptions options;
  itemtool::Request request;

  vexatools::CommandLine line("itemtool",
                              "itemtool: the board's setup items, as the item host sees them",
                              std::string("itemtool ") + VEXA_TOOLS_VERSION);
  // The exit codes are appended from the shared table, so the help follows when a code is added
  // there.
  line.SetFooter(kFooter + vexatools::ExitCodeHelp(itemtool::kExitCodes));
  // These options are attached to the tool itself, not to one command, so they are declared once
  // and the board file options share the chain. BoardFileOptions returns something that still
  // takes options, which is how --provider is added.
  vexatools::BoardFileOptions(
      line.tool()
          .Flag("--trace", &options.trace, "Show the debug traces of the run")
          .Flag("--json", &options.json, "Print one JSON document (errors as {\"error\": ...})")
          .Flag("--timing", &options.timing,
                "Show the time each item call takes on the board's hardware (list, get, set)"),
      &options.board_file, "Board state file: loaded before the provider, saved after the command",
      &options.wait_seconds, &options.variant_file)
      .Option("--provider", "FILE", &options.provider_path,
              "Item provider to load (default: libSETUPITEMS32.so beside itemtool)");

  using itemtool::Command;
  // This is also the command that Chosen falls back to below, so a bare "itemtool --json" gives
  // the listing as JSON.
  line.AddCommand(Command::kList, "list", "List every item by group (the default)")
      .Flag("--changed", &request.changed,
            "Only the settings whose value differs from their default");
  line.AddCommand(Command::kGet, "get", "Read one item")
      .Argument("ITEM", &request.item, "Item id or caption")
      .Option("--selector", "N", &request.selector,
              "Value handed to the item before the read (items that report one of several)");
  // All the words after "set" land in one flat list: item, value, item, value. Their order is the
  // order of setting, which matters when one item selects what the next one acts on, as a core
  // select item does for a core ratio.
  line.AddCommand(Command::kSet, "set",
                  "Set items in the order given, each read back after it is set")
      .Arguments("ITEM VALUE", &request.settings,
                 "Item id or caption, then its value as the listing shows it (below); more "
                 "pairs may follow",
                 2)
      .Flag("--store", &request.store, "Store the setting in firmware (operation bit 0)")
      .Flag("--apply", &request.apply, "Apply the setting to the hardware now (operation bit 1)")
      .Footer(kSetFooter);
  // The two bounds differ: --watch must be above zero, while --count may also be 0.
  line.AddCommand(Command::kSensors, "sensors",
                  "Show the hardware-monitor readings with their limits, as lm-sensors does")
      .Option("--watch", "SECONDS", &request.watch_seconds,
              "Refresh every SECONDS (<= 86400) until interrupted (--json: one document a line)",
              vexatools::Bound::kPositive)
      .Option("--count", "N", &request.watch_count, "With --watch: stop after N refreshes",
              vexatools::Bound::kNonNegative);
  // Export and import store their path in the same request field. That works because one run
  // carries out one command, and request.command tells Run how to use it.
  line.AddCommand(Command::kExport, "export", "Write every setting's value to a profile file")
      .Argument("FILE", &request.file, "Profile file to write (JSON)");
  // The --store and --apply flags share their fields with set. The check below that demands one of
  // them is for set alone, so an import with neither, such as a dry run, goes on to Run.
  line.AddCommand(Command::kImport, "import",
                  "Set the values of a profile: all checked first, then set in chain order")
      .Argument("FILE", &request.file, "Profile file (from export)")
      .Flag("--dry-run", &request.dry_run, "Check and show the changes, set nothing")
      .Flag("--skip-missing", &request.skip_missing,
            "Leave out (and list) the items this board does not have")
      .Flag("--store", &request.store, "Store the settings in firmware (bit 0)")
      .Flag("--apply", &request.apply, "Apply the settings now (bit 1)");

  // Looked up in the raw arguments before parsing, because a parse error must itself be reported
  // as JSON and options.json may not be filled in when parsing stops early.
  const bool json = vexatools::WantsJson(argc, argv);
  const vexatools::CommandLine::Result parsed = line.Parse(argc, argv);
  // The parser asks for text to be printed, such as the help. That ends the run with success,
  // before the checks on values and pairs.
  if (parsed.outcome == vexatools::CommandLine::Outcome::kPrint) {
    vexatools::PrintRequested(parsed, json, "itemtool", VEXA_TOOLS_VERSION, itemtool::kJsonSchema);
    return 0;
  }
  if (parsed.outcome == vexatools::CommandLine::Outcome::kError)
    return itemtool::UsageError(json, parsed.text, true, std::cout, std::cerr);

  // The upper limit is a constant of the simulator, so it is checked here after parsing. A wait of
  // exactly the maximum is accepted.
  if (options.wait_seconds > vexasim::kMaxStateWaitSeconds)
    return itemtool::UsageError(json, vexatools::WaitRangeError(options.wait_seconds), false,
                                std::cout, std::cerr);
  request.command = line.Chosen(Command::kList);  // without a command, the listing
  // An odd count means an item without its value: "Fast Boot" Auto "BCLK Frequency" gives three
  // words. The whole command is refused, so the complete first pair is not set either.
  if (request.command == Command::kSet && request.settings.size() % 2 != 0) {
    const std::string message = "set takes pairs of ITEM and VALUE";
    return itemtool::UsageError(json, message, false, std::cout, std::cerr);
  }
  // Operation 0 asks an item neither to store nor to apply: most items then
  // change nothing at all.
  if (request.command == Command::kSet && !request.store && !request.apply) {
    const std::string message =
        "set changes nothing without --store (keep the value in firmware for the next restart) "
        "or --apply (set the hardware now); give one or both";
    return itemtool::UsageError(json, message, false, std::cout, std::cerr);
  }
  // Standard output is tested because the results go to std::cout. JSON output is treated as not
  // for a terminal even when it is shown on one.
  options.terminal = !options.json && isatty(STDOUT_FILENO);
  return itemtool::Run(options, request, std::cout, std::cerr);
}
