// itemtool: lists, reads and sets the items of the board's item provider,
// loaded into the stand-in item host on the simulated board.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>

#include "command_hint.h"
#include "commands.h"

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

Exit codes:
  0  done
  1  usage error
  2  unknown item
  3  bad value (out of range, unknown option, wrong unit); nothing was set
  4  the item failed (status other than done)
  5  the board, its state file, the variant or the provider could not be loaded)";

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

  CLI::App app{"itemtool: the board's setup items, as the item host sees them"};
  app.footer(kFooter);
  app.require_subcommand(0, 1);
  app.fallthrough();
  app.set_version_flag("--version", std::string("itemtool ") + VEXA_TOOLS_VERSION);
  app.add_flag("--trace", options.trace, "Show the debug traces of the run");
  app.add_flag("--json", options.json, "Print one JSON document (errors as {\"error\": ...})");
  app.add_option("--board", options.board_file,
                 "Board state file: loaded before the provider, saved after the command");
  app.add_option("--variant", options.variant_file,
                 "JSON merge patch over the reference board description");
  app.add_option("--provider", options.provider_path,
                 "Item provider to load (default: libSETUPITEMS32.so beside itemtool)");

  CLI::App* list = app.add_subcommand("list", "List every item by group (the default)");
  list->add_flag("--changed", request.changed,
                 "Only the settings whose value differs from their default");
  CLI::App* get = app.add_subcommand("get", "Read one item");
  get->add_option("ITEM", request.item, "Item id or caption")->required();
  get->add_option("--selector", request.selector,
                  "Value handed to the item before the read (items that report one of several)");
  CLI::App* set =
      app.add_subcommand("set", "Set items in the order given, each read back after it is set");
  set->add_option("ITEM VALUE", request.settings,
                  "Item id or caption, then an index, a value with unit, an option caption or "
                  "on/off; more pairs may follow")
      ->required()
      ->expected(2, -1);
  set->add_flag("--store", request.store, "Store the setting in firmware (operation bit 0)");
  set->add_flag("--apply", request.apply,
                "Apply the setting to the hardware now (operation bit 1)");
  CLI::App* sensors = app.add_subcommand(
      "sensors", "Show the hardware-monitor readings with their limits, as lm-sensors does");
  sensors
      ->add_option("--watch", request.watch_seconds,
                   "Refresh every SECONDS until interrupted (with --json: one document a line)")
      ->check(CLI::PositiveNumber);
  sensors->add_option("--count", request.watch_count, "With --watch: stop after N refreshes")
      ->check(CLI::NonNegativeNumber);

  CLI::App* exportCommand =
      app.add_subcommand("export", "Write every setting's value to a profile file");
  exportCommand->add_option("FILE", request.file, "Profile file to write (JSON)")->required();
  CLI::App* importCommand = app.add_subcommand(
      "import", "Set the values of a profile: all checked first, then set in chain order");
  importCommand->add_option("FILE", request.file, "Profile file (from export)")->required();
  importCommand->add_flag("--dry-run", request.dry_run, "Check and show the changes, set nothing");
  importCommand->add_flag("--store", request.store, "Store the settings in firmware (bit 0)");
  importCommand->add_flag("--apply", request.apply, "Apply the settings now (bit 1)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const std::string message = e.what() + vexatools::CommandHint(app, argc, argv);
    return itemtool::UsageError(WantsJson(argc, argv), message, true, std::cout, std::cerr);
  }

  if (*set && request.settings.size() % 2 != 0) {
    const std::string message = "set takes pairs of ITEM and VALUE";
    return itemtool::UsageError(WantsJson(argc, argv), message, false, std::cout, std::cerr);
  }
  if (*get)
    request.command = itemtool::Command::kGet;
  else if (*set)
    request.command = itemtool::Command::kSet;
  else if (*exportCommand)
    request.command = itemtool::Command::kExport;
  else if (*importCommand)
    request.command = itemtool::Command::kImport;
  else if (*sensors)
    request.command = itemtool::Command::kSensors;
  else
    request.command = itemtool::Command::kList;
  (void)list;
  options.terminal = !options.json && isatty(STDOUT_FILENO);
  return itemtool::Run(options, request, std::cout, std::cerr);
}
