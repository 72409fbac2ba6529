/*
 * Interprets descriptor words and status codes for the rest of the tool. KindOf classifies an
 * item, and that kind tells callers whether a value is an index, a reading or a plain word.
 * RangeMinimum and UnitCode split the shared minimum word, and PhysicalOf builds on them to turn
 * an index into a quantity. FieldsOf unpacks a structured buffer into fields with descriptors of
 * their own, so the same helpers work on them.
 */
#include "item_view.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "presentation.h"
#include "text.h"

namespace itemtool {

namespace {

struct GroupRow {
  uint32_t group;
  const char* name;
};
constexpr GroupRow kGroups[] = {
    {0x00, "framework information"},
    {0x03, "processor and memory"},
    {0x04, "fans"},
    {0x06, "hardware monitor"},
    {0x09, "overclocking profile"},
    {0x0B, "power management"},
    {0x0E, "voltage regulator"},
    {0x10, "boot"},
    {0x11, "watchdog"},
    {0x13, "RGB LED"},
};

constexpr uint32_t kCategoryOptions = 0x08;
constexpr uint32_t kGroupMonitor = 0x06;
// FieldsOf reads offsets 0 to 6 of each record, so this count and those offsets must change
// together.
constexpr size_t kSubItemWords = 7;

// Null for an unknown key, which FieldsOf then names by its number.
const char* FieldName(uint32_t key) {
  switch (key) {
    case 0:
      return "offset";
    case 1:
      return "target";
    case 2:
      return "mode";
    default:
      return nullptr;
  }
}

}  // namespace

const char* GroupName(uint32_t group) {
  for (const auto& row : kGroups)
    if (row.group == group) return row.name;
  return "";
}

// A read answered with the default counts as a success too.
bool StatusOk(int32_t status) {
  return status == kStatusDone || status == kStatusDoneDefault;
}

std::string StatusText(int32_t status) {
  switch (status) {
    case kStatusDone:
      return "done";
    case kStatusDoneDefault:
      return "done (default)";
    case kStatusFailed:
      return "failed";
    case kStatusNotSupported:
      return "not supported";
    case kStatusBufferTooSmall:
      return "buffer too small";
    case kStatusPending:
      return "not completed";
    default:
      return "status " + Hex(static_cast<uint32_t>(status));
  }
}

// Bit 23 is the sign and is copied into the top byte. The word 0x01FFFE0C holds unit code 1 and
// minimum -500.
int32_t RangeMinimum(const ItemInfo& info) {
  const uint32_t low = info.minimum & 0x00FFFFFFu;
  return (low & 0x00800000u) ? static_cast<int32_t>(low | 0xFF000000u) : static_cast<int32_t>(low);
}

uint32_t UnitCode(const ItemInfo& info) {
  return info.minimum >> 24;
}

// The order of the tests matters. A measured row comes first because such an item can lie outside
// the monitor group, and sensors come before the range tests because their range words do not
// decide their kind. What no test claims is a range.
Kind KindOf(const ItemInfo& info) {
  const uint32_t category = ItemCategory(info.id);
  const Presentation* row = PresentationOf(info.id);
  if (row != nullptr && row->reading == Reading::kMeasured) return Kind::kSensor;
  if (category == kCategoryOptions || info.options != nullptr) return Kind::kOptions;
  if (ItemGroup(info.id) == kGroupMonitor &&
      (category == kCategoryVoltage || category == kCategoryTemperature ||
       category == kCategoryFanSpeed))
    return Kind::kSensor;
  // This tests the whole minimum word, so a unit code alone keeps an item from being raw. The
  // two-state test below ignores the unit code.
  if (info.minimum == 0 && info.step == 0 && info.count == 0) return Kind::kRaw;
  if (RangeMinimum(info) == 0 && info.step == 1 && info.count == 2) return Kind::kTwoState;
  return Kind::kRange;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kRaw:
      return "raw";
    case Kind::kRange:
      return "range";
    case Kind::kTwoState:
      return "two-state";
    case Kind::kOptions:
      return "options";
    case Kind::kSensor:
      return "sensor";
  }
  return "raw";
}

// The sum is done in 64 bits because index * step can exceed 32. The index is not checked against
// the count here.
int64_t PhysicalOf(const ItemInfo& info, int32_t index) {
  // A count without a step is a list of choices without captions: the
  // index is all there is.
  if (info.step == 0) return index;
  return static_cast<int64_t>(RangeMinimum(info)) + static_cast<int64_t>(index) * info.step;
}

bool PlainIndex(const ItemInfo& info) {
  return UnitCode(info) == 0 && (info.step == 0 || (RangeMinimum(info) == 0 && info.step == 1));
}

const char* OptionCaption(const ItemInfo& info, int32_t index) {
  // The bounds are tested before the table is read, as the index may come straight from the host.
  // The entry itself can also be null.
  if (info.options == nullptr || index < 0 || index >= info.count) return nullptr;
  return info.options[index];
}

bool ReadOnlySetting(uint32_t id) {
  static constexpr uint32_t kReadOnly[] = {
      0x00070005,                                                              // New CPU Installed
      0x04060018, 0x04070078, 0x04070068, 0x04070058, 0x04070038, 0x04070048,  // fan PWM-DC
  };
  return std::find(std::begin(kReadOnly), std::end(kReadOnly), id) != std::end(kReadOnly);
}

bool IsRatio(const ItemInfo& info) {
  const Presentation* row = PresentationOf(info.id);
  return row != nullptr && row->reading == Reading::kRatio;
}

std::vector<Field> FieldsOf(const ItemReading& reading) {
  std::vector<Field> fields;
  const std::vector<uint32_t>& w = reading.buffer;
  size_t at = 0;
  // The loop stops at the end key or when fewer than seven words remain. Fifteen words make two
  // records with the end key at w[14]; an end key in w[0] makes an empty list.
  while (at + kSubItemWords <= w.size() && w[at] != kSubItemEnd) {
    Field f;
    f.key = w[at];
    const char* name = FieldName(f.key);
    f.name = name != nullptr ? name : "key " + Number(f.key);
    f.value = static_cast<int32_t>(w[at + 1]);
    // The field carries its parent's id, so a lookup by id finds the parent's row. The caption
    // stays null until the list is complete.
    f.info = ItemInfo{reading.info.id,
                      nullptr,
                      w[at + 2],
                      static_cast<int32_t>(w[at + 3]),
                      w[at + 4],
                      static_cast<int32_t>(w[at + 5]),
                      static_cast<int32_t>(w[at + 6]),
                      nullptr,
                      0,
                      0};
    fields.push_back(f);
    at += kSubItemWords;
  }
  // Only a list that ends where it should is a structured value.
  if (at >= w.size() || w[at] != kSubItemEnd) fields.clear();
  // Set only after the last push_back, since growing the vector moves the names and would leave
  // the pointers dangling. A copied Field still points at the name of the one it was copied from.
  for (Field& f : fields) f.info.caption = f.name.c_str();
  return fields;
}

std::string ItemIdText(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32, id);
  return text;
}

std::string CaptionText(const ItemInfo& info) {
  return info.caption != nullptr ? info.caption : "(group header)";
}

}  // namespace itemtool
