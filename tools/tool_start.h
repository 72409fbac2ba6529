// What every tool does before and right after it reads its command line.
#pragma once

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "command_line.h"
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

}  // namespace vexatools
