// The built tool run as a person or a script runs it: its own process, its
// standard output and error caught in files, its exit code.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace vexatest {

using ToolRun = ProgramRun;

inline std::string ReadFile(const std::string& path) {
  return ReadWholeFile(path);
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A scratch file of the running test.
inline std::string TempPath(const std::string& name) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "itemtool_" + test->test_suite_name() + "_" + test->name() + "_" +
         std::to_string(getpid()) + "_" + name;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs `words` (the program's path first), its output caught in scratch
// files of the running test; `env` and `unset` as for the runner it uses.
inline ToolRun RunProgram(std::vector<std::string> words, const std::vector<std::string>& env = {},
                          const std::vector<std::string>& unset = {}) {
  return RunProgram(std::move(words), TempPath("stdout"), TempPath("stderr"), env, unset);
}

#ifdef ITEMTOOL_PATH
// Runs the item tool with `args`.
inline ToolRun RunItemTool(const std::vector<std::string>& args) {
  std::vector<std::string> words = {ITEMTOOL_PATH};
  words.insert(words.end(), args.begin(), args.end());
  return RunProgram(words);
}
#endif

// The tool's JSON document; a failure names the text that is not JSON.
inline nlohmann::json ParseToolJson(const std::string& text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << "not JSON:\n" << text;
  return doc;
}

}  // namespace vexatest
