// The built tool run as a person or a script runs it: its own process, its
// standard output and error caught in files, its exit code.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vexatest {

struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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

// Runs `words` (the program's path first) in this process's environment
// with the entries of `env` added ("NAME=value"); an entry replaces the
// variable of its name, and so do `unset` names, with nothing in its place.
inline ToolRun RunProgram(std::vector<std::string> words, const std::vector<std::string>& env = {},
                          const std::vector<std::string>& unset = {}) {
  auto replaced = [&](const std::string& entry) {
    for (const auto& list : {env, unset})
      for (const std::string& e : list)
        if (entry.rfind(e.substr(0, e.find('=')) + "=", 0) == 0) return true;
    return false;
  };
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e)
    if (!replaced(*e)) entries.push_back(*e);
  entries.insert(entries.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string out_path = TempPath("stdout"), err_path = TempPath("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ToolRun run{-1, "", ""};
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << words[0];
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return run;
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
