// The hardware-monitor items as lm-sensors shows a chip: the chip's name and
// adapter, then one line per sensor (voltages, fans, temperatures) with its
// reading and limits in V, RPM and °C, and a blank line; and the JSON of
// `sensors -j` (one object per chip, one per sensor with <type><n>_input,
// _min, _max, _alarm).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "item_view.h"

namespace itemtool {

// The chip the readings come from, as lm-sensors names it.
constexpr const char* kSensorChip = "vexa_hwmon-isa-0a00";
constexpr const char* kSensorAdapter = "ISA adapter";

// Whether the item is a hardware-monitor reading.
bool IsSensor(const ItemInfo& info);

// A sensor's limits in the unit of its reading (0.1 °C, RPM, mV), the one
// source for every view of them. A fan's low limit is its alarm speed, the
// range minimum its constructor takes from the fan setup (0: no alarm); the
// other readings carry theirs in the limit words. Readings outside the
// monitor (the package power) have the range of their index.
struct SensorLimits {
  int64_t low;
  int64_t high;
};
SensorLimits LimitsOf(const ItemInfo& info);

// lm-sensors' feature types, in the order it prints a chip's features.
enum class SensorType { kVoltage, kFan, kTemperature };

// One sensor as lm-sensors reports it, in natural units (V, RPM, °C).
struct SensorLine {
  SensorType type;
  std::string label;    // the item's caption
  std::string feature;  // "in0", "fan1", "temp1"
  bool available;       // false: N/A, `reason` says why
  std::string reason;
  double input;
  double min;
  double max;
  bool alarm;  // the reading is beyond a limit the sensor alarms on
};
struct SensorChip {
  std::string name;
  std::string adapter;
  std::vector<SensorLine> sensors;  // in lm-sensors' order
};

// The chip of `readings` (the sensor items, in registration order).
SensorChip SensorReport(const std::vector<ItemReading>& readings);
// "" when every reading is available, else which ones are not and why.
std::string UnavailableText(const SensorChip& chip);

// The listing as `sensors` prints it; `degrees` is what follows a
// temperature ("°C", or " C" where the locale cannot show the degree sign).
std::string FormatSensors(const SensorChip& chip, const std::string& degrees);
nlohmann::ordered_json SensorsJson(const SensorChip& chip);

// The degree text for the locale the environment names (LC_ALL, LC_CTYPE,
// LANG): "°C" for UTF-8, " C" otherwise, as lm-sensors chooses it.
std::string LocaleDegrees();

// The longest refresh interval `sensors --watch` takes: a day.
constexpr double kMaxWatchSeconds = 86400;
// "" when `seconds` is a refresh interval the tool can wait, else why not.
std::string WatchIntervalError(double seconds);

}  // namespace itemtool
