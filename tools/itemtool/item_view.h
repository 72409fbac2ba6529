// How the item tool reads an item's descriptor: its group and category,
// the kind of value it holds, its range words and its status codes, and the
// sub-item records of a structured value. Everything here works from the
// descriptor words, so new items need no tool change; only the few board
// items whose descriptors do not say how to read them have a row in the
// presentation table (presentation.h).
#pragma once

#include <cstdint>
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
using vexa::kStatusBufferTooSmall;
using vexa::kStatusDone;
using vexa::kStatusDoneDefault;
using vexa::kStatusFailed;
using vexa::kStatusNotSupported;
using vexa::kStatusPending;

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

// The physical quantity an index stands for (minimum + index * step; the
// index itself when the step is 0).
int64_t PhysicalOf(const ItemInfo& info, int32_t index);
// Whether the index is the number itself (no unit code, and no step or a
// range 0, 1, 2, ...).
bool PlainIndex(const ItemInfo& info);
// The caption of option `index`, or null (no caption, or not an option).
const char* OptionCaption(const ItemInfo& info, int32_t index);
// Whether the item looks like a setting but answers every SetItem with "not
// supported" (the host's new-processor flag, the fans' PWM/DC mode).
bool ReadOnlySetting(uint32_t id);
// Whether the item is a clock ratio (a multiplier of the base clock).
bool IsRatio(const ItemInfo& info);

// One item read from the host: its descriptor and the result of its GetItem,
// with the data an item that exchanges more than one value put into the
// host's buffer.
struct ItemReading {
  ItemInfo info;
  int32_t status;
  int32_t value;
  std::vector<uint32_t> buffer = {};
};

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
// The key that ends a list of sub-item records.
constexpr uint32_t kSubItemEnd = 0xFFFFFFFF;

std::string ItemIdText(uint32_t id);  // "000600A0"
std::string CaptionText(const ItemInfo& info);

}  // namespace itemtool
