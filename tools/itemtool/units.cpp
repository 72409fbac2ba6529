/*
 * Holds the table of units, picks the one an item's raw numbers count in, and converts such
 * numbers to display text or SI values. Display text is made with integer arithmetic, so no digit
 * is lost to rounding; the SI form is a double.
 */
#include "units.h"

#include "item_view.h"
#include "presentation.h"

namespace itemtool {

const Unit kKilohertz{"kHz", "MHz", 3, 2, {{"khz", 0}, {"mhz", 3}}};
// One uV is a tenth of the base unit, hence the exponent -1.
const Unit kTenMicrovolts{"10 uV", "V", 5, 2, {{"v", 5}, {"mv", 2}, {"uv", -1}, {"\xC2\xB5v", -1}}};
// The literals are split before "C" because C is a hex digit and would otherwise be read as part
// of the \xB0 escape.
const Unit kTenthCelsius{
    "0.1 \xC2\xB0"
    "C",
    "\xC2\xB0"
    "C",
    1,
    1,
    {{"\xC2\xB0"
      "c",
      1},
     {"c", 1}}};
const Unit kRpm{"rpm", "rpm", 0, 0, {{"rpm", 0}, {"r/min", 0}}};
// Volts are accepted on input (1.2 V is 1200) though the display stays in mV.
const Unit kMillivolts{"mV", "mV", 0, 0, {{"mv", 0}, {"v", 3}}};

namespace {

using vexa::kUnitKilohertz;
using vexa::kUnitTenMicrovolts;
constexpr uint32_t kCategoryNumeric = 0x01;
constexpr uint32_t kGroupProcessor = 0x03;
constexpr uint32_t kCategoryInternalVoltage = 0x0D;

// The offset and target fields of the processor's internal voltages count
// millivolts.
bool IsInternalVoltageField(const ItemInfo& info) {
  // The match is on the exact caption. FormatField puts the field's name there before it asks for
  // the unit.
  return ItemGroup(info.id) == kGroupProcessor &&
         ItemCategory(info.id) == kCategoryInternalVoltage && info.caption != nullptr &&
         (std::string(info.caption) == "offset" || std::string(info.caption) == "target");
}

}  // namespace

const Unit* UnitOf(const ItemInfo& info) {
  const uint32_t category = ItemCategory(info.id);
  // A unit named in the presentation table wins over the rules below.
  if (const Presentation* row = PresentationOf(info.id); row != nullptr && row->unit != nullptr)
    return row->unit;
  if (IsInternalVoltageField(info)) return &kMillivolts;
  if (KindOf(info) == Kind::kSensor) {
    if (category == kCategoryTemperature) return &kTenthCelsius;
    if (category == kCategoryFanSpeed) return &kRpm;
    // The fallback for other categories means a sensor never gets null, which FormatValue and
    // FormatRange rely on when they dereference the result.
    return &kMillivolts;
  }
  if (UnitCode(info) == kUnitKilohertz && category == kCategoryNumeric) return &kKilohertz;
  if (UnitCode(info) == kUnitTenMicrovolts) return &kTenMicrovolts;
  return nullptr;
}

std::string FormatQuantity(const Unit& unit, int64_t raw) {
  const bool negative = raw < 0;
  // Negating in unsigned arithmetic keeps the smallest int64_t well defined.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  uint64_t scale = 1;
  for (int i = 0; i < unit.shift; ++i) scale *= 10;
  // Adding `scale` keeps the leading zeros: for 100050 kHz the remainder 50 becomes "1050", then
  // "050", and the loop below trims it to "05", giving "100.05 MHz".
  std::string fraction = std::to_string(magnitude % scale + scale).substr(1);
  if (unit.shift == 0) fraction.clear();
  while (static_cast<int>(fraction.size()) > unit.decimals && fraction.back() == '0')
    fraction.pop_back();
  while (static_cast<int>(fraction.size()) < unit.decimals) fraction += '0';
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / scale);
  if (!fraction.empty()) text += "." + fraction;
  return text + " " + unit.display;
}

std::optional<SiQuantity> InSiUnits(const Unit& unit, int64_t raw) {
  struct SiUnit {
    const char* base;
    const char* unit;
    double factor;
  };
  static const SiUnit kSi[] = {{"kHz", "Hz", 1e3},
                               {"10 uV", "V", 1e-5},
                               {"mV", "V", 1e-3},
                               {"rpm", "rpm", 1},
                               {"0.1 \xC2\xB0"
                                "C",
                                "\xC2\xB0"
                                "C",
                                0.1}};
  // Units are matched by the text of `base`, so both tables must spell it alike.
  for (const SiUnit& si : kSi)
    if (std::string(unit.base) == si.base)
      return SiQuantity{static_cast<double>(raw) * si.factor, si.unit};
  return std::nullopt;
}

}  // namespace itemtool
