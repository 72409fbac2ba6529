// A person's text as the value an item takes: an index, a physical value
// with its unit, an option caption, on/off, a list for the host's buffer, or
// the fields of a structured value by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "item_view.h"

namespace itemtool {

// A person's text as the value to hand the item, read as the listing shows
// values: a number in the unit the listing shows ("100" is 100 MHz for the
// base clock, "1.2" is 1.2 V) or with its unit ("100 MHz", "1.25 V"); a
// ratio as its multiplier ("44", "44x") or the clock it gives ("4400 MHz");
// an option caption (exact, then ignoring case) or the number an option's
// caption ends in ("5" for "Level 5"); on/off for two-state items. An index
// is taken only as "index:N". Items without a range take the number itself
// (decimal or 0x hexadecimal), sensors their reading.
//
// Items without a range that take their input from the host's buffer (fan
// temperature sources, low-speed switches) take a list: "words:1 50 0 60"
// puts those 32-bit words in the buffer, "bytes:0 1" those bytes; the
// buffer's size is the list's.
struct ParsedValue {
  bool ok = false;
  int32_t value = 0;
  std::string error;
  bool has_buffer = false;
  std::vector<uint8_t> buffer = {};
};
ParsedValue ParseValue(const ItemInfo& info, const std::string& text);

// "offset=-50mV target=none mode=1" (any order, any subset; an index, a
// value with its unit, or "none" for no target) as the (key, value) list the
// item takes, ended by 0xFFFFFFFF.
bool ParseFields(const std::vector<Field>& fields, const std::string& text,
                 std::vector<uint32_t>* pairs, std::string* error);

}  // namespace itemtool
