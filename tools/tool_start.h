// What every tool does before and right after it reads its command line.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "command_line.h"
#include "common/state_file.h"
#include "common/version_json.h"

namespace vexatools {

// Past a file-size limit a write fails with EFBIG and is reported, instead
// of the signal ending the run.
inline void IgnoreFileSizeLimitSignal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// --json anywhere among the words: known before the command line is read,
// so that a usage error is reported as JSON too.
inline bool WantsJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--json") == 0) return true;
  return false;
}

// A --help or --version run: its text, or with --json the version as one
// JSON document.
inline void PrintRequested(const CommandLine::Result& parsed, bool json, const std::string& tool,
                           const std::string& version, int schema) {
  if (json && parsed.text == tool + " " + version + "\n")
    std::cout << VersionJson(tool, version, schema);
  else
    std::cout << parsed.text;
}

// The options of a tool that runs on the board state file: the file
// (`boardHelp` says when it is loaded and saved), how long to wait for
// another run holding it, and the variant of the board description.
inline Section& BoardFileOptions(Section& section, std::string* boardFile,
                                 const std::string& boardHelp, uint32_t* waitSeconds,
                                 std::string* variantFile) {
  return section.Option("--board", "FILE", boardFile, boardHelp)
      .Option("--wait", "SECONDS", waitSeconds,
              "Wait up to SECONDS (<= 86400) for another run using the board state file (10)")
      .Option("--variant", "FILE", variantFile,
              "JSON merge patch over the reference board description");
}

// The usage error of a --wait past the longest wait, or nothing.
inline std::string WaitRangeError(uint32_t waitSeconds) {
  if (waitSeconds <= vexasim::kMaxStateWaitSeconds) return std::string();
  return "option '--wait': " + std::to_string(waitSeconds) + " is out of range (0 to " +
         std::to_string(vexasim::kMaxStateWaitSeconds) + " seconds)";
}

}  // namespace vexatools
