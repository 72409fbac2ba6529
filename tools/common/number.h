// Numbers as people write them in a board description, a state file or on a
// command line: decimal digits, or 0x (0X) and hexadecimal digits. No sign,
// no spaces and nothing octal: "010" is ten wherever it is written.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexasim {

enum class NumberText {
  kNumber,     // `*value` holds it
  kNotNumber,  // not digits of either form
  kTooLarge,   // digits of a number past 64 bits
};

NumberText ParseNumber(std::string_view text, uint64_t* value);

}  // namespace vexasim
