// A built program run as a shell runs it, its standard output and error
// caught in files (removed afterwards) and its exit code as the shell shows
// it (128 + the signal for a program a signal ended).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vexatest {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `words`: the program's path, then its arguments. The program runs in this
// process's environment with the entries of `env` added ("NAME=value"); an
// entry replaces the variable of its name, and so do `unset` names, with
// nothing in their place.
inline ProgramRun RunProgram(std::vector<std::string> words, const std::string& outPath,
                             const std::string& errPath, const std::vector<std::string>& env = {},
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << words[0];
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWholeFile(outPath);
  run.err = ReadWholeFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

}  // namespace vexatest
