// The board a tool's run acts on: the board variant its --variant names,
// built and installed, then the board state file its --board names, locked
// for the run (exclusively when the run may save it) and loaded.
#pragma once

#include <string>

#include "common/state_file.h"

namespace vexatools {

// Either file may be empty (the reference board; no saved state). False with
// `error` set when the variant or the state file cannot be had.
bool PrepareBoard(const std::string& variantFile, const std::string& boardFile,
                  vexasim::BoardStateFile& state, bool forWriting, std::string* error);
// Saves the current board over the state file `state` holds open.
bool SaveBoard(vexasim::BoardStateFile& state, std::string* error);

}  // namespace vexatools
