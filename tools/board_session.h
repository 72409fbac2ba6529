// The board a tool's run acts on: the board variant its --variant names,
// built and installed, then the board state file its --board names, locked
// for the run (exclusively when the run may save it) and loaded. A loaded
// board has been running since its last start: its registers are as that
// start left them.
#pragma once

#include <cstdint>
#include <string>

#include "common/state_file.h"
#include "firmware/firmware_start.h"

namespace vexatools {

// Builds the board of `variantFile` (the reference board when empty) anew,
// as it comes from the factory, and installs it.
bool InstallFreshBoard(const std::string& variantFile, std::string* error);
// Either file may be empty (the reference board; no saved state). False with
// `error` set when the variant or the state file cannot be had.
bool PrepareBoard(const std::string& variantFile, const std::string& boardFile,
                  vexasim::BoardStateFile& state, bool forWriting, std::string* error,
                  const vexasim::BoardStateFile::Waiting& waiting = {});
// False with `error` saying so and how to recover when the prepared board
// does not start (its last start found a flash it cannot use).
bool BoardStarts(const std::string& boardFile, std::string* error);
// Saves the current board over the state file `state` holds open; a board
// whose watchdog ran out during the run is restarted first.
bool SaveBoard(vexasim::BoardStateFile& state, const std::string& variantFile, std::string* error);
// Lets the current board run for `ms` of virtual time with no tool on it:
// its clock, energy counter and watchdog countdown go on. A watchdog that
// runs out on the way resets the board then (a start of kind kWatchdog), and
// the rest of the time passes on the restarted board.
bool RunBoardFor(const std::string& variantFile, uint64_t ms, std::string* error);
// Resets the current board (a start of `kind`) and installs the new one.
bool RestartBoard(const std::string& variantFile, vexasim::StartKind kind, std::string* error);

}  // namespace vexatools
