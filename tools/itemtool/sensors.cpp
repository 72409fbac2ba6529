#include "sensors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace itemtool {

namespace {

enum class SensorType { kTemperature, kFan, kVoltage };

SensorType TypeOf(const ItemInfo& info) {
  switch (ItemCategory(info.id)) {
    case kCategoryTemperature:
      return SensorType::kTemperature;
    case kCategoryFanSpeed:
      return SensorType::kFan;
    case kCategoryVoltage:
    default:
      return SensorType::kVoltage;
  }
}

// lm-sensors numbers voltages from 0, temperatures and fans from 1.
const char* Prefix(SensorType type) {
  switch (type) {
    case SensorType::kTemperature:
      return "temp";
    case SensorType::kFan:
      return "fan";
    case SensorType::kVoltage:
      return "in";
  }
  return "in";
}

// The reading in the unit lm-sensors prints: degrees Celsius, RPM, volts.
double Natural(SensorType type, int64_t raw) {
  switch (type) {
    case SensorType::kTemperature:
      return static_cast<double>(raw) / 10.0;
    case SensorType::kFan:
      return static_cast<double>(raw);
    case SensorType::kVoltage:
      return static_cast<double>(raw) / 1000.0;
  }
  return static_cast<double>(raw);
}

std::string Quantity(SensorType type, int64_t raw) {
  char text[32];
  switch (type) {
    case SensorType::kTemperature:
      std::snprintf(text, sizeof text,
                    "%+.1f\xC2\xB0"
                    "C",
                    Natural(type, raw));
      break;
    case SensorType::kFan:
      std::snprintf(text, sizeof text, "%lld RPM", static_cast<long long>(raw));
      break;
    case SensorType::kVoltage:
      std::snprintf(text, sizeof text, "%+.2f V", Natural(type, raw));
      break;
  }
  return text;
}

// The alarm threshold and the top of the range: a fan's minimum is its
// alarm speed, the other sensors carry their limits.
int64_t Low(SensorType type, const ItemInfo& info) {
  return type == SensorType::kFan ? RangeMinimum(info) : info.lowLimit;
}

// Characters on the screen: UTF-8 continuation bytes take no room.
size_t Columns(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Label(const ItemInfo& info) {
  return info.caption != nullptr ? info.caption : ItemIdText(info.id);
}

}  // namespace

bool IsSensor(const ItemInfo& info) {
  // The monitor chip's readings are group 0x06; other groups' readings (the
  // package power, for one) are not the monitor's.
  constexpr uint32_t kMonitorGroup = 0x06;
  return ItemGroup(info.id) == kMonitorGroup && KindOf(info) == Kind::kSensor;
}

std::string FormatSensors(const std::vector<ItemReading>& readings) {
  size_t width = 0;
  for (const ItemReading& r : readings) width = std::max(width, Label(r.info).size() + 1);
  std::string text = std::string(kSensorChip) + "\nAdapter: " + kSensorAdapter + "\n";
  for (const ItemReading& r : readings) {
    const SensorType type = TypeOf(r.info);
    std::string label = Label(r.info) + ":";
    label.resize(width + 2, ' ');
    const bool fan = type == SensorType::kFan;
    std::string value = StatusOk(r.status) ? Quantity(type, r.value) : "N/A";
    // Values line up on their right edge as lm-sensors prints them.
    if (Columns(value) < 10) value.insert(0, 10 - Columns(value), ' ');
    text += label + value + "  (" + (type == SensorType::kTemperature ? "low  = " : "min = ") +
            Quantity(type, Low(type, r.info)) + ", " +
            (type == SensorType::kTemperature ? "high = " : "max = ") +
            Quantity(type, r.info.highLimit) + ")";
    if (!StatusOk(r.status))
      text += "  (" + StatusText(r.status) + ")";
    else if (fan && r.value < Low(type, r.info))
      text += "  ALARM";
    text += "\n";
  }
  return text;
}

nlohmann::json SensorsJson(const std::vector<ItemReading>& readings) {
  nlohmann::json chip = {{"Adapter", kSensorAdapter}};
  int next[3] = {1, 1, 0};
  for (const ItemReading& r : readings) {
    const SensorType type = TypeOf(r.info);
    const std::string key = Prefix(type) + std::to_string(next[static_cast<int>(type)]++);
    nlohmann::json sensor = nlohmann::json::object();
    if (StatusOk(r.status))
      sensor[key + "_input"] = Natural(type, r.value);
    else
      sensor[key + "_input"] = nullptr;
    sensor[key + "_min"] = Natural(type, Low(type, r.info));
    sensor[key + "_max"] = Natural(type, r.info.highLimit);
    if (type == SensorType::kFan)
      sensor[key + "_alarm"] = StatusOk(r.status) && r.value < Low(type, r.info) ? 1 : 0;
    if (!StatusOk(r.status)) sensor["error"] = StatusText(r.status);
    chip[Label(r.info)] = sensor;
  }
  return {{kSensorChip, chip}};
}

}  // namespace itemtool
