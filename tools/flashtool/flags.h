// The update library's run flags by name, and the caller identity, as a
// person gives them on the command line.
#pragma once

#include <cstdint>
#include <string>

#include "report.h"

namespace flashtool {

// Parses "partial,clear-nv", "0x900" or a mix ("partial+0x8") into `flags`;
// false with `error` set when a name is unknown or a number holds bits no
// run flag has.
bool ParseFlags(const std::string& text, uint32_t* flags, std::string* error);
// "partial,clear-nv", with the bits no flag has as a number.
std::string FlagNames(uint32_t flags);
// The flags as a report shows them: the value and the names of its bits.
RunFlags RunFlagsOf(uint32_t flags);
// The table of flags for --help.
std::string FlagHelp();

// A caller identity: a number of 0..0xFFFFFFFF (decimal or 0x hexadecimal);
// false with `error` set for anything else.
bool ParseCallerId(const std::string& text, uint32_t* id, std::string* error);

}  // namespace flashtool
