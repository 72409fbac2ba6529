/*
 * Small string helpers that trim, change case, write hex and pad table columns.
 */
#include "text.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace itemtool {

std::string Trim(const std::string& text) {
  // Text that is all blanks ends with first == last and gives "".
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*" PRIX32, digits, value);
  return text;
}

std::string Pad(const std::string& text, size_t width) {
  // UTF-8 continuation bytes (10xxxxxx) are not counted, so "45.5 °C" has 7 columns in 8 bytes.
  size_t have = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++have;
  return have >= width ? text + " " : text + std::string(width - have, ' ');
}

}  // namespace itemtool
