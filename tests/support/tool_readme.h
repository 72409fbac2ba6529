// The tools' READMEs, read by the tests that check them against the tools'
// own tables.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace vexatest {

// The first block (up to the first blank line) under "## `heading`" of the
// file `path` of the source tree, or "" when there is no such heading.
inline std::string ReadmeFileBlock(const std::string& path, const std::string& heading) {
  std::ifstream in(std::string(VEXA_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const std::string title = "\n## " + heading + "\n\n";
  const size_t at = readme.find(title);
  if (at == std::string::npos) return "";
  const size_t start = at + title.size();
  const size_t end = readme.find("\n\n", start);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// The same block of the README of tools/`tool`.
inline std::string ReadmeBlock(const std::string& tool, const std::string& heading) {
  return ReadmeFileBlock("tools/" + tool + "/README.md", heading);
}

}  // namespace vexatest
