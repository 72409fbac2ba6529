/*
 * Turns item values, ranges and structured fields into the text of the tool's listing.
 * FormatItemLine builds a whole row: the value from FormatValue, or from FormatField for each
 * field of a structured item, followed by FormatRange. Range items hold an index, which goes
 * through PhysicalOf before a unit is applied, while sensor readings are already in their unit.
 * The base clock is shared by the whole file and has to be set before ratios are formatted if they
 * are to show a frequency.
 */
#include "value_format.h"

#include "sensors.h"
#include "text.h"
#include "units.h"

namespace itemtool {

namespace {

// Zero or less means the clock is not known, and RatioText leaves the frequency out.
int64_t base_clock_khz = 0;

// A range quantity with whatever the tool knows of its unit.
std::string FormatPhysical(const ItemInfo& info, int64_t physical) {
  if (const Unit* unit = UnitOf(info)) return FormatQuantity(*unit, physical);
  return Number(physical);
}

// Gives a note only for a nonzero code that UnitOf cannot name, so the reader can tell a bare
// number from one whose unit is unknown.
std::string UnitCodeNote(const ItemInfo& info) {
  if (UnitOf(info) != nullptr || UnitCode(info) == 0) return "";
  return "unit code " + Hex(UnitCode(info), 2);
}

// "58x (5800.00 MHz)": the multiplier and, with the base clock known, the
// clock it gives.
std::string RatioText(const ItemInfo& info, int32_t value) {
  const int64_t ratio = PhysicalOf(info, value);
  std::string text = Number(ratio) + "x";
  std::string notes = "index " + Number(value);
  // If index 50 stands for ratio 58 and the base clock is 100000 kHz, the text is "58x (5800.00
  // MHz, index 50)".
  if (base_clock_khz > 0) notes = FormatQuantity(kKilohertz, ratio * base_clock_khz) + ", " + notes;
  if (value < 0 || value >= info.count) notes += ", out of range";
  return text + " (" + notes + ")";
}

}  // namespace

void SetBaseClockKhz(int64_t khz) {
  base_clock_khz = khz;
}

int64_t BaseClockKhz() {
  return base_clock_khz;
}

std::string OptionList(const ItemInfo& info) {
  std::string text;
  for (int32_t i = 0; i < info.count; ++i) {
    const char* caption = OptionCaption(info, i);
    // Options without a caption are skipped but keep their number, so the list can have gaps, as
    // in "0 Auto, 2 On".
    if (caption == nullptr) continue;
    if (!text.empty()) text += ", ";
    text += Number(i) + " " + caption;
  }
  if (text.empty()) text = Number(info.count) + " options without captions";
  return text;
}

std::string FormatValue(const ItemInfo& info, int32_t value) {
  switch (KindOf(info)) {
    case Kind::kRaw:
      // Single digits look the same in hex, so the hex form is added only for other values; -1
      // gives "-1 (0xFFFFFFFF)".
      if (value >= 0 && value < 10) return Number(value);
      return Number(value) + " (" + Hex(static_cast<uint32_t>(value)) + ")";
    case Kind::kTwoState:
      if (value == 0) return "off";
      if (value == 1) return "on";
      return Number(value) + " (neither 0 nor 1)";
    case Kind::kOptions: {
      if (value < 0 || value >= info.count) return Number(value) + " (not an option)";
      const char* caption = OptionCaption(info, value);
      return caption != nullptr ? caption : Number(value) + " (no caption)";
    }
    case Kind::kSensor:
      return FormatQuantity(*UnitOf(info), value);
    case Kind::kRange:
      break;
  }
  if (IsRatio(info)) return RatioText(info, value);
  std::string notes;
  // Notes collect in a fixed order: index, out of range, unit code. An index outside the range is
  // still converted and shown, only marked as such.
  if (!PlainIndex(info)) notes = "index " + Number(value);
  if (value < 0 || value >= info.count)
    notes += std::string(notes.empty() ? "" : ", ") + "out of range";
  const std::string code = UnitCodeNote(info);
  if (!code.empty()) notes += std::string(notes.empty() ? "" : ", ") + code;
  const std::string text = FormatPhysical(info, PhysicalOf(info, value));
  return notes.empty() ? text : text + " (" + notes + ")";
}

std::string FormatRange(const ItemInfo& info) {
  switch (KindOf(info)) {
    case Kind::kRaw:
      return "";
    case Kind::kTwoState:
      return "off, on; default " + FormatValue(info, info.defaultValue);
    case Kind::kOptions:
      return OptionList(info) + "; default " + FormatValue(info, info.defaultValue);
    case Kind::kSensor: {
      if (info.count <= 0) return "";
      const Unit& unit = *UnitOf(info);
      const SensorLimits limits = LimitsOf(info);
      // A sensor's default is formatted directly because it is a quantity, not an index as it is
      // for range items.
      return "limit " + FormatQuantity(unit, limits.low) + " .. " +
             FormatQuantity(unit, limits.high) + ", default " +
             FormatQuantity(unit, info.defaultValue);
    }
    case Kind::kRange:
      break;
  }
  // Must come before the conversions below, which would otherwise ask for index -1 as the last
  // one.
  if (info.count <= 0) return "empty range";
  std::string text = FormatPhysical(info, PhysicalOf(info, 0)) + " .. " +
                     FormatPhysical(info, PhysicalOf(info, info.count - 1));
  if (!PlainIndex(info)) {
    const Unit* unit = UnitOf(info);
    text += ", step " + (unit ? FormatQuantity(*unit, info.step) : Number(info.step));
    text += " (index 0.." + Number(info.count - 1) + ")";
  }
  const std::string code = UnitCodeNote(info);
  if (!code.empty()) text += " [" + code + "]";
  return text + "; default " + FormatValue(info, info.defaultValue);
}

std::string FormatField(const Field& field, int32_t value) {
  // Works on a copy so that the caption can be set to the field's name, by which UnitOf recognises
  // "offset" and "target". The pointer stays valid because `field` outlives the copy.
  ItemInfo info = field.info;
  info.caption = field.name.c_str();
  const Unit* unit = UnitOf(info);
  // Index 0 of a target means no target, so it is not shown as a voltage.
  if (field.name == "target" && value == 0) return "target none (index 0)";
  if (unit == nullptr) return field.name + " " + Number(PhysicalOf(info, value));
  std::string text = field.name + " " + FormatQuantity(*unit, PhysicalOf(info, value)) +
                     " (index " + Number(value) +
                     (value < 0 || value >= info.count ? ", out of range" : "") + ")";
  return text;
}

std::string FormatBuffer(const std::vector<uint32_t>& words) {
  std::string text;
  for (uint32_t word : words) text += (text.empty() ? "" : " ") + ItemIdText(word);
  return text;
}

std::string FormatItemLine(const ItemReading& reading) {
  const ItemInfo& info = reading.info;
  std::string value = StatusOk(reading.status) ? FormatValue(info, reading.value)
                                               : "(" + StatusText(reading.status) + ")";
  const std::vector<Field> fields = FieldsOf(reading);
  // Decoded fields replace the single value text; a buffer that yields no fields is only noted by
  // its size, 3 words as "+12 bytes".
  if (!fields.empty()) {
    value.clear();
    for (const Field& f : fields) value += (value.empty() ? "" : ", ") + FormatField(f, f.value);
  } else if (!reading.buffer.empty()) {
    value += " +" + Number(4 * reading.buffer.size()) + " bytes";
  }
  std::string line =
      "  " + ItemIdText(info.id) + "  " + Pad(CaptionText(info), 40) + Pad(value, 28);
  // The range can be empty, as for raw items, which would leave the value column's padding at the
  // end of the line; the loop below strips it.
  line += FormatRange(info);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace itemtool
