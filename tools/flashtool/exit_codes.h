// The flash tool's exit codes as --help and the README list them.
#pragma once

#include "commands.h"
#include "common/exit_codes.h"

namespace flashtool {

inline constexpr vexatools::ExitCodeRow kExitCodes[] = {
    {kExitDone, "done: capsule valid, update written (or handed to the firmware), backup saved"},
    {kExitUsage,
     "usage error (every one, whatever the parser's own number), unreadable or unwritable file"},
    {kExitRefused,
     "refused before touching the flash: wrong capsule size, identity, the library's or "
     "firmware's refusal"},
    {kExitFailedAfterWrite,
     "failed after writing to the flash: the library reported a failed step, or the verify "
     "after write found the flash holding other bytes than were written"},
    {kExitLoadFailure,
     "the board, its state file, the variant or the update library could not be loaded, the "
     "state would not be saved, or another run held the state file past --wait"},
};

}  // namespace flashtool
