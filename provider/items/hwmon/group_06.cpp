// Group 0x06: hardware monitor readings.
#include "framework/chains.h"
#include "items/hwmon/hwm_items.h"
#include "items/hwmon/sensor_ids.h"

namespace vexa {

namespace {

using Temperature = C_HWM_TEMPERATURE_ITEM;
using FanSpeed = C_HWM_FAN_SPEED_ITEM;
using Voltage = C_HWM_VOLTAGE_ITEM;

// A reading with its limits: the range is every value from the low limit to
// the high one, in 0.1 degC, rpm or mV.
constexpr ItemRow Reading(uint32_t id, const char* caption, int32_t defaultValue, int32_t low,
                          int32_t high) {
  return {id, caption,        kFlagMonitor, defaultValue, static_cast<uint32_t>(low),
          1,  high - low + 1, nullptr,      low,          high};
}

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x06, 3),
    //           id                             caption                      dflt  low    high
    Item(Reading(kSensorCpuTemperature,         "CPU",                       750,  350,   1050),  Make<Temperature>),
    Item(Reading(0x06030015,                    "CPU Package",               1500, 350,   1800),  Make<Temperature>),
    Item(Reading(kSensorMotherboardTemperature, "Motherboard",               600,  350,   900),   Make<Temperature>),
    Item(Reading(kSensorVrmThermistor,          "VRM Thermistor",            1100, 0,     1400),  Make<Temperature>),
    Item(Reading(0x06040013,                    "CPU Fan",                   0,    200,   7200),  Make<FanSpeed>),
    Item(Reading(0x06040050,                    "CPU OPT Fan",               0,    200,   7200),  Make<FanSpeed>),
    Item(Reading(0x06040051,                    "Chassis Fan 1",             0,    200,   7200),  Make<FanSpeed>),
    Item(Reading(0x06040059,                    "Chassis Fan 2",             0,    200,   7200),  Make<FanSpeed>),
    Item(Reading(0x0604005D,                    "Chassis Fan 3",             0,    200,   7200),  Make<FanSpeed>),
    Item(Reading(0x0604005E,                    "AIO Pump",                  0,    0,     7200),  Make<FanSpeed>),
    Item(Reading(0x0604005F,                    "Chassis Fan 4",             0,    0,     7200),  Make<FanSpeed>),
    Item(Reading(0x06020011,                    "CPU Core Voltage",          0,    0,     1700),  Make<Voltage>),
    Item(Reading(0x06020080,                    "+12V",                      0,    10800, 13200), Make<Voltage>),
    Item(Reading(0x06020081,                    "+5V",                       0,    4500,  5500),  Make<Voltage>),
    Item(Reading(0x06020082,                    "+3.3V",                     0,    2970,  3630),  Make<Voltage>),
    Item(Reading(0x06020083,                    "Memory Controller Voltage", 0,    1000,  2000),  Make<Voltage>),
    Item(Reading(0x06020091,                    "CPU System Agent Voltage",  0,    700,   1800),  Make<Voltage>),
};
// clang-format on

}  // namespace

const RegistrationChain kChain06 = Chain(0x06, kLinks);

}  // namespace vexa
