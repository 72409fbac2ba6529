// What a command of the flash tool needs before it starts: the board (its
// variant and its state file), the update library, the capsule read from its
// file; and the files a command writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "common/state_file.h"
#include "common/update_library.h"
#include "devices/flash_image.h"
#include "report.h"

namespace flashtool {

// The board for this run: the variant, then its saved state, locked for the
// run (exclusively when the run may save it); refused when the board does
// not start.
int PrepareBoard(const Options& options, vexasim::BoardStateFile& state, bool forWriting,
                 Report& report);
// A file a command writes must not be the board state file.
int CheckOutputFile(const Options& options, const std::string& path, Report& report);
// Saves the board over its state file; `code` unless that fails.
int SaveBoard(vexasim::BoardStateFile& state, const Options& options, Report& report, int code);
// The key the board's firmware checks capsules with (the board's
// description holds it, so a --variant with another key signs for that
// board).
int SigningKey(const Options& options, vexasim::CapsuleKey* key, Report& report);
// The update library, with the board identity it publishes in the report.
int LoadLibrary(const Options& options, vexasim::UpdateLibrary& lib, Report& report);
// The capsule file: a regular file of exactly the capsule's size, checked
// before a byte is read, so that a truncated or oversized file never
// reaches the firmware.
bool LoadCapsule(const std::string& path, std::vector<uint8_t>* capsule, Report& report, int* exit);
// Replaces `path` whole (see WriteFileAtomically).
bool WriteFile(const std::string& path, const uint8_t* data, size_t size, std::string* error);

}  // namespace flashtool
