// The capsule's firmware against the installed one: what each is, whether
// the capsule is refused for its identity (another board's, the same
// version again, an older one), and where its image differs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "report.h"

namespace flashtool {

// Orders firmware versions ("04.11" < "04.12" < "4.13"): by number, part by
// part; texts that are not dotted numbers by their characters.
int CompareVersions(const std::string& a, const std::string& b);

// The firmware installed on the board now.
InstalledFirmware InstalledFirmwareNow();

// The capsule's 32 MiB image, where the ROM offset in its header (bytes 28
// and 29) puts it, or null when the image would run past the file's end.
const uint8_t* CapsuleImage(const std::vector<uint8_t>& capsule);

// The firmware in the capsule against the installed one, as fwupd does it:
// shown side by side, and refused when it is another board's, the same
// version again or an older one, unless the user said otherwise. False with
// the refusal in the report; true with the ranges the update would change.
bool CheckIdentity(const Options& options, const std::vector<uint8_t>& capsule, Report& report,
                   int* exit);

}  // namespace flashtool
