// How the item tool reads an item: what kind of value it holds, how that value
// is shown to a person and to a script, how a person's text becomes the value
// the item takes, and how an item is found by id or caption. Everything here
// works from the descriptor words, so new items need no tool change; only the
// few board items whose ranges carry no unit code are named in a table.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vexa/itmhost.h"

namespace itemtool {

constexpr uint32_t ItemGroup(uint32_t id) {
  return id >> 24;
}
constexpr uint32_t ItemCategory(uint32_t id) {
  return (id >> 16) & 0xFF;
}
// The categories of the hardware monitor's readings.
constexpr uint32_t kCategoryVoltage = 0x02;
constexpr uint32_t kCategoryTemperature = 0x03;
constexpr uint32_t kCategoryFanSpeed = 0x04;

// Name of an item group, or "" when the group is not one of the board's.
const char* GroupName(uint32_t group);

// Item status codes as the host receives them.
constexpr int32_t kStatusPending = -1;
constexpr int32_t kStatusFailed = 0;
constexpr int32_t kStatusDone = 1;
constexpr int32_t kStatusNotSupported = 2;
constexpr int32_t kStatusDoneDefault = 0x21;
constexpr int32_t kStatusBufferTooSmall = 0x40;

bool StatusOk(int32_t status);
// "done", "done (default)", "failed", "not supported", ...
std::string StatusText(int32_t status);

enum class Kind {
  kRaw,       // all range words 0: the value means what the item says
  kRange,     // value is an index: minimum + index * step
  kTwoState,  // 0 or 1
  kOptions,   // value is the index of an option caption
  kSensor,    // value is the reading itself
};
Kind KindOf(const ItemInfo& info);
const char* KindName(Kind kind);

// The range minimum: the low 24 bits, two's complement.
int32_t RangeMinimum(const ItemInfo& info);
// The unit code in the top byte of the minimum word.
uint32_t UnitCode(const ItemInfo& info);

// A physical unit the tool understands: the raw number counts `base` units;
// it is shown divided by 10^shift with `display` and at least `decimals`
// decimals, and typed in with any of `inputs` (suffix, power of ten of the
// suffix's unit over the base unit).
struct UnitSuffix {
  const char* suffix;
  int exponent;
};
struct Unit {
  const char* base;
  const char* display;
  int shift;
  int decimals;
  std::vector<UnitSuffix> inputs;
};
// The unit of a range item or a sensor reading, or null when the value has
// none the tool can name (plain numbers, unknown unit codes).
const Unit* UnitOf(const ItemInfo& info);

// The physical quantity an index stands for (minimum + index * step; the
// index itself when the step is 0).
int64_t PhysicalOf(const ItemInfo& info, int32_t index);
// A raw number of `unit` as a person reads it: "100.00 MHz", "45.5 °C".
std::string FormatQuantity(const Unit& unit, int64_t raw);

// The value as a person reads it: "100.00 MHz (index 6000)", "Auto", "on",
// "45.0 °C", "64 (0x40)".
std::string FormatValue(const ItemInfo& info, int32_t value);
// The values the item takes: "40.00 MHz .. 538.00 MHz, step 0.01 MHz
// (index 0..49800)", "0 Auto, 1 Manual, 3 Profile, 5 Memory EPP", "" for
// raw items.
std::string FormatRange(const ItemInfo& info);

// A person's text as the value to hand the item: an index (decimal or 0x
// hexadecimal), a physical value with its unit ("100 MHz", "1.25 V"), an
// option caption (exact, then ignoring case), or for two-state items on/off.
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

// Finds an item in `items` by its exact caption, else by id (hexadecimal,
// with or without 0x), else by caption ignoring case when that names exactly
// one item.
// Returns the index in `items`, or -1 with a message in `error`.
long FindItem(const std::vector<ItemInfo>& items, const std::string& key, std::string* error);

// One item read from the host: its descriptor and the result of its GetItem,
// with the data an item that exchanges more than one value put into the
// host's buffer.
struct ItemReading {
  ItemInfo info;
  int32_t status;
  int32_t value;
  std::vector<uint32_t> buffer = {};
};
// The buffer words as hexadecimal: "00000000 000003E7 FFFFFFFF".
std::string FormatBuffer(const std::vector<uint32_t>& words);

std::string ItemIdText(uint32_t id);  // "000600A0"
std::string CaptionText(const ItemInfo& info);

// A line of the list: id, caption, value (or the status when the read
// failed), range.
std::string FormatItemLine(const ItemReading& reading);
nlohmann::json ItemJson(const ItemReading& reading);

// --- processor items read as a person reads them ---

// The base clock the ratio items multiply, once known (0: unknown). The
// commands set it from "BCLK Frequency" before they show ratios.
void SetBaseClockKhz(int64_t khz);
// Whether the item is a clock ratio (a multiplier of the base clock).
bool IsRatio(const ItemInfo& info);

// One field of a structured value (an item that fills the host's buffer
// with sub-item records: key, value, flags, default, minimum, step, count,
// ended by the key 0xFFFFFFFF), with the range words of an item.
struct Field {
  uint32_t key;
  std::string name;  // "offset", "target", "mode", or "key N"
  ItemInfo info;     // the field's range words; caption = name
  int32_t value;
};
// The fields of a reading, or none when its buffer holds no sub-items.
std::vector<Field> FieldsOf(const ItemReading& reading);
// "offset -50 mV (index 949), target 1200 mV (index 950), mode 1".
std::string FormatField(const Field& field, int32_t value);
// "offset=-50mV target=none mode=1" (any order, any subset; an index, a
// value with its unit, or "none" for no target) as the (key, value) list the
// item takes, ended by 0xFFFFFFFF.
bool ParseFields(const std::vector<Field>& fields, const std::string& text,
                 std::vector<uint32_t>* pairs, std::string* error);

}  // namespace itemtool
