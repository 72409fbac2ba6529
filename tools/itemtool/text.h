// Text helpers of the item tool's views.
#pragma once

#include <cstdint>
#include <string>

namespace itemtool {

std::string Trim(const std::string& text);
std::string Lower(std::string text);
// "0x1F", or with `digits` "0x0000001F".
std::string Hex(uint32_t value, int digits = 0);
inline std::string Number(int64_t v) {
  return std::to_string(v);
}
// `text` padded with blanks to `width` terminal columns (a UTF-8 sequence
// is one), or followed by one blank when it is that wide already.
std::string Pad(const std::string& text, size_t width);

}  // namespace itemtool
