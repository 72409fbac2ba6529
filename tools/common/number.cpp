/*
 * Turns decimal or 0x-prefixed text into a 64-bit value, writing `*value` only on success.
 */
#include "number.h"

namespace vexasim {

NumberText ParseNumber(std::string_view text, uint64_t* value) {
  unsigned base = 10;
  // A bare "0x" stays decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return NumberText::kNotNumber;
  uint64_t v = 0;
  bool overflow = false;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return NumberText::kNotNumber;
    // Checked before the multiplication can wrap. The loop goes on, so a later bad character still
    // gives kNotNumber.
    if (v > (UINT64_MAX - digit) / base) overflow = true;
    v = v * base + digit;
  }
  if (overflow) return NumberText::kTooLarge;
  *value = v;
  return NumberText::kNumber;
}

}  // namespace vexasim
