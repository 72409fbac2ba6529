#include "flags.h"

#include <cstdio>

#include "common/number.h"

namespace flashtool {

namespace {

// Run flags of the firmware update library, by name.
struct FlagName {
  const char* name;
  uint32_t bit;
  const char* help;
};
constexpr FlagName kFlagNames[] = {
    {"skip-board-checks", 0x00000008, "skip the installed firmware's identity checks"},
    {"alt-method", 0x00000010, "verification method 4, direct flashing for every caller"},
    {"partial", 0x00000100, "leave the boot block and main volumes alone"},
    {"write-record-area", 0x00000400, "write the record area whole (no record merge)"},
    {"clear-nv", 0x00000800, "ask the firmware to clear the NV store"},
    {"replace-bsa", 0x00001000, "take the new BSA_ record instead of keeping the installed one"},
    {"skip-fv-check", 0x00002000, "with partial: skip the volume layout check"},
    {"set-ftm-active", 0x00008000, "set FTMActiveFlag after a successful update"},
};

}  // namespace

bool ParseFlags(const std::string& text, uint32_t* flags, std::string* error) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of(",+|", at);
    if (end == std::string::npos) end = text.size();
    const std::string token = text.substr(at, end - at);
    at = end + 1;
    if (token.empty()) continue;
    uint32_t value = 0;
    std::string why;
    if (token[0] >= '0' && token[0] <= '9') {
      if (!ParseCallerId(token, &value, &why)) {
        *error = "bad flags '" + token + "': " + why;
        return false;
      }
      uint32_t known = 0;
      for (const FlagName& f : kFlagNames) known |= f.bit;
      if ((value & ~known) != 0) {
        *error = "flags '" + token + "' hold bits no run flag has (" + Hex(value & ~known) +
                 "); the flags are:\n" + FlagHelp();
        return false;
      }
      *flags |= value;
      continue;
    }
    bool known = false;
    for (const FlagName& f : kFlagNames) {
      if (token == f.name) {
        *flags |= f.bit;
        known = true;
      }
    }
    if (!known) {
      *error = "unknown flag '" + token + "'";
      return false;
    }
  }
  return true;
}

RunFlags RunFlagsOf(uint32_t flags) {
  RunFlags run{flags, {}};
  for (const FlagName& f : kFlagNames)
    if ((flags & f.bit) != 0) run.names.push_back(f.name);
  return run;
}

bool ParseCallerId(const std::string& text, uint32_t* id, std::string* error) {
  uint64_t value = 0;
  const vexasim::NumberText parsed = vexasim::ParseNumber(text, &value);
  if (parsed == vexasim::NumberText::kNotNumber) {
    *error = "not a number (decimal or 0x hexadecimal)";
    return false;
  }
  if (parsed == vexasim::NumberText::kTooLarge || value > 0xFFFFFFFFull) {
    *error = "more than 32 bits (at most 0xFFFFFFFF)";
    return false;
  }
  *id = static_cast<uint32_t>(value);
  return true;
}

std::string FlagNames(uint32_t flags) {
  std::string names;
  for (const FlagName& f : kFlagNames) {
    if ((flags & f.bit) == 0) continue;
    if (!names.empty()) names += ",";
    names += f.name;
    flags &= ~f.bit;
  }
  if (flags != 0) names += (names.empty() ? "" : ",") + Hex(flags);
  return names;
}

std::string FlagHelp() {
  std::string help = "Run flags (names or numbers, separated by commas):\n";
  for (const FlagName& f : kFlagNames) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-18s 0x%08X  %s\n", f.name, f.bit, f.help);
    help += line;
  }
  return help;
}

}  // namespace flashtool
