// The hardware-monitor items as lm-sensors shows a chip: one line per sensor
// with its reading and limits in °C, RPM and V, and the JSON of `sensors -j`
// (one object per chip, one per sensor with <type><n>_input, _min, _max).
#pragma once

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

// The listing of `readings` (sensor items, in registration order).
std::string FormatSensors(const std::vector<ItemReading>& readings);
nlohmann::json SensorsJson(const std::vector<ItemReading>& readings);

}  // namespace itemtool
