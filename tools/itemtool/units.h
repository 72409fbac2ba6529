// Physical units as the item tool shows and reads them: a raw number counts
// a base unit, shown scaled with its display unit and typed in with any of
// the unit's suffixes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexa/itmhost.h"

namespace itemtool {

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

// Frequencies of the numeric category count kHz; unit code 0xFE counts
// 10 uV; monitor readings count 0.1 °C, rpm and mV.
extern const Unit kKilohertz;
extern const Unit kTenMicrovolts;
extern const Unit kTenthCelsius;
extern const Unit kRpm;
extern const Unit kMillivolts;

// The unit of a range item or a sensor reading, or null when the value has
// none the tool can name (plain numbers, unknown unit codes).
const Unit* UnitOf(const ItemInfo& info);

// A raw number of `unit` as a person reads it: "100.00 MHz", "45.5 °C".
std::string FormatQuantity(const Unit& unit, int64_t raw);

// A raw number of `unit` in SI units, as lm-sensors' JSON gives numbers:
// 100000 kHz is 1e8 Hz. None for units without an SI form here.
struct SiQuantity {
  double value;
  const char* unit;
};
std::optional<SiQuantity> InSiUnits(const Unit& unit, int64_t raw);

}  // namespace itemtool
