#include "sensors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>
#endif

namespace itemtool {

namespace {

// lm-sensors' feature types: the item category each comes from, its sysfs
// prefix, the number of its first feature and the factor from the item's
// unit (mV, RPM, 0.1 °C) in the one lm-sensors prints (V, RPM, °C).
struct TypeRow {
  SensorType type;
  uint32_t category;
  const char* prefix;
  int first;
  double perNatural;
};
constexpr TypeRow kTypes[] = {
    {SensorType::kVoltage, kCategoryVoltage, "in", 0, 1000.0},
    {SensorType::kFan, kCategoryFanSpeed, "fan", 1, 1.0},
    {SensorType::kTemperature, kCategoryTemperature, "temp", 1, 10.0},
};

constexpr const char* kAllOnes = "no answer: the chip reads all ones";

// Readings the monitor block gives when there is nothing to read: its ports
// float high when nothing drives them, so a temperature byte reads 0xFF
// (-1 °C) and a speed pair 0xFFFF; temperature codes 0xC1..0xC7 mark an
// input without a sensor, which the items report as -300 °C.
struct NoReading {
  uint32_t category;
  int32_t value;
  const char* reason;
};
constexpr NoReading kNoReadings[] = {
    {kCategoryTemperature, -10, kAllOnes},
    {kCategoryTemperature, -3000, "no sensor on this input"},
    {kCategoryFanSpeed, 0xFFFF, kAllOnes},
};

const NoReading* NoReadingOf(const ItemReading& r) {
  for (const NoReading& row : kNoReadings)
    if (row.category == ItemCategory(r.info.id) && row.value == r.value) return &row;
  return nullptr;
}

const TypeRow& TypeOf(const ItemInfo& info) {
  for (const TypeRow& row : kTypes)
    if (row.category == ItemCategory(info.id)) return row;
  return kTypes[0];
}

// Whether the reading is beyond a limit the sensor alarms on: a voltage
// outside its window, a fan below its alarm speed (0: none), a temperature
// above its high limit. A temperature's low limit is the bottom of the range
// the firmware offers, not an alarm: a cool board is no fault.
bool Alarm(SensorType type, int64_t value, const SensorLimits& limits) {
  switch (type) {
    case SensorType::kVoltage:
      return value < limits.low || value > limits.high;
    case SensorType::kFan:
      return limits.low > 0 && value < limits.low;
    case SensorType::kTemperature:
      return value > limits.high;
  }
  return false;
}

std::string Printf(const char* format, double value, const std::string& unit = "") {
  char text[64];
  std::snprintf(text, sizeof text, format, value, unit.c_str());
  return text;
}

// lm-sensors' limit list: two limits a line in parentheses, the alarm after
// the first closing parenthesis, in the right column when the line has one
// limit.
struct Limit {
  const char* name;
  double value;
};
std::string Limits(const std::vector<Limit>& limits, bool alarm, const char* format,
                   const std::string& unit, size_t labelWidth) {
  auto alarmText = [](int leading) { return std::string(leading + 2, ' ') + "ALARM"; };
  std::string text;
  bool alarmShown = !alarm;
  for (size_t i = 0; i < limits.size(); ++i) {
    const bool right = (i & 1) != 0;
    if (!right) text += (i != 0 ? "\n" + std::string(labelWidth + 10, ' ') : "") + "(";
    if (right) text += ", ";
    char one[64];
    std::snprintf(one, sizeof one, format, limits[i].name, limits[i].value, unit.c_str());
    text += one;
    if (right || i + 1 == limits.size()) {
      text += ")";
      if (!alarmShown) text += alarmText(right ? 0 : 16);
      alarmShown = true;
    }
  }
  if (!alarmShown) text += alarmText(32);
  return text;
}

std::string Line(const SensorLine& s, const std::string& degrees, size_t labelWidth) {
  std::string text = s.label + ":";
  text.resize(std::max(labelWidth, text.size() + 1), ' ');
  switch (s.type) {
    case SensorType::kVoltage:
      text += s.available ? Printf("%+6.2f V  ", s.input) : "     N/A  ";
      return text +
             Limits({{"min", s.min}, {"max", s.max}}, s.alarm, "%s = %+6.2f V", "", labelWidth);
    case SensorType::kFan:
      text += s.available ? Printf("%4.0f RPM", s.input) : "     N/A";
      return text + Printf("  (min = %4.0f RPM)", s.min) + (s.alarm ? "  ALARM" : "");
    case SensorType::kTemperature:
      text += s.available ? Printf("%+6.1f%s  ", s.input, degrees) : "     N/A  ";
      return text + Limits({{"high", s.max}}, s.alarm, "%-4s = %+5.1f%s", degrees, labelWidth);
  }
  return text;
}

}  // namespace

bool IsSensor(const ItemInfo& info) {
  // The monitor chip's readings are group 0x06; other groups' readings (the
  // package power, for one) are not the monitor's.
  constexpr uint32_t kMonitorGroup = 0x06;
  return ItemGroup(info.id) == kMonitorGroup && KindOf(info) == Kind::kSensor;
}

SensorLimits LimitsOf(const ItemInfo& info) {
  if (!IsSensor(info)) return {RangeMinimum(info), PhysicalOf(info, info.count - 1)};
  if (ItemCategory(info.id) == kCategoryFanSpeed) return {RangeMinimum(info), info.highLimit};
  return {info.lowLimit, info.highLimit};
}

SensorChip SensorReport(const std::vector<ItemReading>& readings) {
  SensorChip chip{kSensorChip, kSensorAdapter, {}};
  // A chip whose every temperature and fan reads all ones does not answer
  // at all; its voltage codes of 0xFF (a full-scale reading when it does)
  // are then no readings either.
  size_t silent = 0, probed = 0;
  for (const ItemReading& r : readings) {
    if (TypeOf(r.info).type == SensorType::kVoltage) continue;
    ++probed;
    const NoReading* none = NoReadingOf(r);
    silent += StatusOk(r.status) && none != nullptr && none->reason == kAllOnes;
  }
  const bool chipSilent = probed != 0 && silent == probed;
  for (const TypeRow& type : kTypes) {
    int number = type.first;
    for (const ItemReading& r : readings) {
      if (&TypeOf(r.info) != &type) continue;
      const SensorLimits limits = LimitsOf(r.info);
      SensorLine s{type.type,
                   r.info.caption != nullptr ? r.info.caption : ItemIdText(r.info.id),
                   type.prefix + std::to_string(number++),
                   true,
                   "",
                   static_cast<double>(r.value) / type.perNatural,
                   static_cast<double>(limits.low) / type.perNatural,
                   static_cast<double>(limits.high) / type.perNatural,
                   false};
      const NoReading* none = NoReadingOf(r);
      if (!StatusOk(r.status))
        s.reason = "reading " + StatusText(r.status);
      else if (chipSilent)
        s.reason = kAllOnes;
      else if (none != nullptr)
        s.reason = none->reason;
      s.available = s.reason.empty();
      s.alarm = s.available && Alarm(type.type, r.value, limits);
      chip.sensors.push_back(s);
    }
  }
  return chip;
}

std::string UnavailableText(const SensorChip& chip) {
  std::string text;
  size_t missing = 0;
  for (const SensorLine& s : chip.sensors) {
    if (s.available) continue;
    ++missing;
    text += "\n  " + s.label + ": N/A (" + s.reason + ")";
  }
  if (missing == 0) return "";
  const bool oneReason = std::all_of(chip.sensors.begin(), chip.sensors.end(), [&](const auto& s) {
    return s.reason == chip.sensors.front().reason;
  });
  if (missing == chip.sensors.size() && oneReason)
    return chip.name + ": no reading is available (" + chip.sensors.front().reason + ")";
  return chip.name + ": readings not available:" + text;
}

std::string FormatSensors(const SensorChip& chip, const std::string& degrees) {
  // The label column is as wide as the longest label, at least 11, with
  // the colon and one space.
  size_t width = 11;
  for (const SensorLine& s : chip.sensors) width = std::max(width, s.label.size());
  std::string text = chip.name + "\nAdapter: " + chip.adapter + "\n";
  for (const SensorLine& s : chip.sensors) text += Line(s, degrees, width + 2) + "\n";
  return text + "\n";
}

nlohmann::ordered_json SensorsJson(const SensorChip& chip) {
  nlohmann::ordered_json features = {{"Adapter", chip.adapter}};
  for (const SensorLine& s : chip.sensors) {
    nlohmann::ordered_json sensor = nlohmann::ordered_json::object();
    if (s.available) sensor[s.feature + "_input"] = s.input;
    // A temperature carries its high limit only, as the listing shows it.
    if (s.type != SensorType::kTemperature) sensor[s.feature + "_min"] = s.min;
    sensor[s.feature + "_max"] = s.max;
    if (s.available) sensor[s.feature + "_alarm"] = s.alarm ? 1 : 0;
    features[s.label] = sensor;
  }
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document[chip.name] = features;
  return document;
}

std::string LocaleDegrees() {
#ifdef _WIN32
  return " C";
#else
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return " C";
  const std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset == "UTF-8" ? "\xC2\xB0"
                              "C"
                            : " C";
#endif
}

std::string WatchIntervalError(double seconds) {
  if (seconds > 0 && seconds <= kMaxWatchSeconds) return "";
  char text[96];
  std::snprintf(text, sizeof text, "--watch takes 0 < SECONDS <= %.0f, not %.15g", kMaxWatchSeconds,
                seconds);
  return text;
}

}  // namespace itemtool
