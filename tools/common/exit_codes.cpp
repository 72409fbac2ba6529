/*
 * Builds help text or a Markdown table from rows of exit codes, in the order given; an empty span
 * still yields the heading.
 */
#include "common/exit_codes.h"

namespace vexatools {

std::string ExitCodeHelp(std::span<const ExitCodeRow> rows) {
  std::string text = "Exit codes:";
  for (const ExitCodeRow& row : rows)
    text += "\n  " + std::to_string(row.code) + "  " + row.meaning;
  return text;
}

std::string ExitCodeMarkdown(std::span<const ExitCodeRow> rows) {
  std::string text = "| Code | Meaning |\n|---|---|\n";
  for (const ExitCodeRow& row : rows)
    text += "| " + std::to_string(row.code) + " | " + row.meaning + " |\n";
  return text;
}

}  // namespace vexatools
