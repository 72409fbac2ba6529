// The tools' "did you mean" for a slip in a command name.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

#include "board/names.h"

namespace vexatools {

// " (did you mean 'check'?)" when a word of the command line is a slip of
// one of the commands.
inline std::string CommandHint(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-' ||
        std::find(names.begin(), names.end(), word) != names.end())
      continue;
    const std::string nearest = vexasim::NearestName(word, names, 2);
    if (!nearest.empty()) return " (did you mean '" + nearest + "'?)";
  }
  return "";
}

}  // namespace vexatools
