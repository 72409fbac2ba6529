// The exit codes of the tools that touch the board's flash, for scripts.
#pragma once

namespace vexatools {

enum ExitCode : int {
  kExitDone = 0,
  kExitUsage = 1,             // bad arguments, unreadable or unwritable files
  kExitRefused = 2,           // refused before touching the flash
  kExitFailedAfterWrite = 3,  // the flash was written, then the run failed
  kExitBoard = 4,             // the board, its state file or the library could not be loaded
};

}  // namespace vexatools
