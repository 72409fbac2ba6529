// The item tool's exit codes as --help and the README list them.
#pragma once

#include "commands.h"
#include "common/exit_codes.h"

namespace itemtool {

inline constexpr vexatools::ExitCodeRow kExitCodes[] = {
    {kExitOk, "done"},
    {kExitUsage, "usage error; a profile that cannot be read or written"},
    {kExitUnknownItem, "unknown item"},
    {kExitBadValue, "bad value (out of range, unknown option, wrong unit); nothing was set"},
    {kExitItemFailed, "the item failed (status other than done)"},
    {kExitLoadFailure,
     "the board, its state file, the variant or the item provider could not be loaded, the "
     "state would not be saved, or another run held the state file past --wait"},
};

}  // namespace itemtool
