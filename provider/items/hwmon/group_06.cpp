// Group 0x06: hardware monitor readings.
#include "framework/chains.h"
#include "items/hwmon/hwm_items.h"
#include "items/hwmon/sensor_ids.h"

namespace vexa {

namespace {

using Temperature = C_HWM_TEMPERATURE_ITEM;
using FanSpeed = C_HWM_FAN_SPEED_ITEM;
using Voltage = C_HWM_VOLTAGE_ITEM;
// The descriptors below are integers in the units the items return: tenths of a degree, RPM and
// millivolts. Count is (hi - lo) / step + 1, so +12V gives 13200 - 10800 + 1 = 2401; change the
// three together, along with the limits in kHwmSensorTable. The flag must not already contain
// kFlagHostInfo, since the fan speed constructor adds that one with += and a bit set twice would
// carry into another flag.
constexpr uint32_t kMon = kFlagMonitor;

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x06, 3),
    //    id                             caption                      flags dflt  min    step count lo     hi
    Item({kSensorCpuTemperature,         "CPU",                       kMon, 750,  350,   1,   701,  nullptr, 350,   1050},  Make<Temperature>),
    Item({0x06030015,                    "CPU Package",               kMon, 1500, 350,   1,   1451, nullptr, 350,   1800},  Make<Temperature>),
    Item({kSensorMotherboardTemperature, "Motherboard",               kMon, 600,  350,   1,   551,  nullptr, 350,   900},   Make<Temperature>),
    Item({kSensorVrmThermistor,          "VRM Thermistor",            kMon, 1100, 0,     1,   1401, nullptr, 0,     1400},  Make<Temperature>),
    Item({0x06040013,                    "CPU Fan",                   kMon, 0,    200,   1,   7001, nullptr, 200,   7200},  Make<FanSpeed>),
    Item({0x06040050,                    "CPU OPT Fan",               kMon, 0,    200,   1,   7001, nullptr, 200,   7200},  Make<FanSpeed>),
    Item({0x06040051,                    "Chassis Fan 1",             kMon, 0,    200,   1,   7001, nullptr, 200,   7200},  Make<FanSpeed>),
    Item({0x06040059,                    "Chassis Fan 2",             kMon, 0,    200,   1,   7001, nullptr, 200,   7200},  Make<FanSpeed>),
    Item({0x0604005D,                    "Chassis Fan 3",             kMon, 0,    200,   1,   7001, nullptr, 200,   7200},  Make<FanSpeed>),
    Item({0x0604005E,                    "AIO Pump",                  kMon, 0,    0,     1,   7201, nullptr, 0,     7200},  Make<FanSpeed>),
    Item({0x0604005F,                    "Chassis Fan 4",             kMon, 0,    0,     1,   7201, nullptr, 0,     7200},  Make<FanSpeed>),
    Item({0x06020011,                    "CPU Core Voltage",          kMon, 0,    0,     1,   1701, nullptr, 0,     1700},  Make<Voltage>),
    Item({0x06020080,                    "+12V",                      kMon, 0,    10800, 1,   2401, nullptr, 10800, 13200}, Make<Voltage>),
    Item({0x06020081,                    "+5V",                       kMon, 0,    4500,  1,   1001, nullptr, 4500,  5500},  Make<Voltage>),
    Item({0x06020082,                    "+3.3V",                     kMon, 0,    2970,  1,   661,  nullptr, 2970,  3630},  Make<Voltage>),
    Item({0x06020083,                    "Memory Controller Voltage", kMon, 0,    1000,  1,   1001, nullptr, 1000,  2000},  Make<Voltage>),
    Item({0x06020091,                    "CPU System Agent Voltage",  kMon, 0,    700,   1,   1101, nullptr, 700,   1800},  Make<Voltage>),
};
// clang-format on

}  // namespace

// Some descriptors are only starting values. The CPU temperature constructor replaces default,
// high limit and count when the processor limit is usable: 100 degrees gives 1000, 1300 and 951.
// Fan speed constructors replace the minimum, so a setup byte of 5 gives 600 RPM and a byte of 0
// gives 0, while count and limits stay as listed. Each id needs its row in kHwmSensorTable,
// because the item looks up its register there when it is built.
const RegistrationChain kChain06 = Chain(0x06, kLinks);

}  // namespace vexa
