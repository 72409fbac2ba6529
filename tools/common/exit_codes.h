// A tool's exit codes as one table, from which its --help and its README
// are written.
#pragma once

#include <span>
#include <string>

namespace vexatools {

struct ExitCodeRow {
  int code;
  const char* meaning;
};

// "Exit codes:\n  0  done\n  1  usage error ..." for --help (no newline at the end).
std::string ExitCodeHelp(std::span<const ExitCodeRow> rows);
// The README's table: "| Code | Meaning |\n|---|---|\n| 0 | done |\n...".
std::string ExitCodeMarkdown(std::span<const ExitCodeRow> rows);

}  // namespace vexatools
