// The item tool's exit codes, which scripts can rely on.
#pragma once

#include "common/exit_codes.h"

namespace itemtool {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitUnknownItem = 2,
  kExitBadValue = 3,
  kExitItemFailed = 4,
  kExitLoadFailure = 5,  // the number the flash tool gives a load failure too
};

inline constexpr vexatools::ExitCodeRow kExitCodes[] = {
    {kExitOk, "done"},
    {kExitUsage, "usage error; a profile that cannot be read or written"},
    {kExitUnknownItem, "unknown item"},
    {kExitBadValue, "bad value (out of range, unknown option, wrong unit); nothing was set"},
    {kExitItemFailed, "the item failed (status other than done)"},
    {kExitLoadFailure,
     "the board, its state file, the variant or the item provider could not be loaded, or the "
     "state could not be saved"},
};

}  // namespace itemtool
