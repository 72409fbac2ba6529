#include "items/hwmon/hwm_items.h"

#include "framework/variables.h"
#include "hwaccess/acpi.h"
#include "hwaccess/primitives.h"
#include "items/hwmon/sensor_ids.h"

namespace vexa {

namespace {

constexpr HwmSensorRow Sensor(uint32_t id, double low, double high, uint8_t reg, uint64_t r1 = 0,
                              uint64_t r2 = 0) {
  return {id, low, high, 0, reg, 0, r1, r2, kSourceMonitorBlock};
}
constexpr HwmSensorRow kUnusedRow = {kNoSensor, 0, 0, 0, 0, 0, 0, 0, 0};

// clang-format off
// Limits in degrees Celsius, RPM and volts; divider resistors in ohms.
constexpr HwmSensorRow kHwmSensorTable[33] = {
  //     id                              low     high    reg   R1     R2
  Sensor(kSensorCpuTemperature,          35.0,   105.0,  0x71),              // "CPU"
  Sensor(0x06030015,                     35.0,   180.0,  0x52),              // "CPU Package"
  Sensor(kSensorMotherboardTemperature,  35.0,   90.0,   0x10),              // "Motherboard"
  Sensor(kSensorVrmThermistor,           0.0,    140.0,  0x12),              // "VRM Thermistor"
  Sensor(0x06040013,                     200,    7200,   0x3C),              // "CPU Fan"
  Sensor(0x06040050,                     200,    7200,   0x3E),              // "CPU OPT Fan"
  Sensor(0x06040051,                     200,    7200,   0x3A),              // "Chassis Fan 1"
  Sensor(0x06040059,                     200,    7200,   0x40),              // "Chassis Fan 2"
  Sensor(0x0604005D,                     200,    7200,   0x42),              // "Chassis Fan 3"
  Sensor(0x0604005E,                     0,      7200,   0x44),              // "AIO Pump"
  Sensor(0x0604005F,                     0,      7200,   0x46),              // "Chassis Fan 4"
  Sensor(0x06020011,                     0.0,    1.7,    0x00, 100,   909),  // "CPU Core Voltage"
  Sensor(0x06020080,                     10.8,   13.2,   0x04, 11000, 1000), // "+12V"
  Sensor(0x06020081,                     4.5,    5.5,    0x01, 12000, 3000), // "+5V"
  Sensor(0x06020082,                     2.97,   3.63,   0x03),              // "+3.3V"
  Sensor(0x06020083,                     1.0,    2.0,    0x0A),              // "Memory Controller Voltage"
  Sensor(0x06020091,                     0.7,    1.8,    0x0D, 1,     1),    // "CPU System Agent Voltage"
  kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow,
  kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow, kUnusedRow,
};

// Where each fan speed item finds its minimum: byte 7 of its header's
// "VexaTideFanSetupData" record; two chassis fans also report whether a
// device was found on the header ("VexaHwmDeviceStatus").
struct FanSpeedSetup {
  uint32_t id;
  uint32_t record;
  uint32_t deviceStatus;  // offset, or kNoDeviceStatus
};
constexpr uint32_t kNoDeviceStatus = 0xFFFFFFFF;
constexpr FanSpeedSetup kFanSpeedSetup[] = {
  // id          record  device status
  {0x06040013,   0,      kNoDeviceStatus},  // "CPU Fan"
  {0x06040050,   0,      kNoDeviceStatus},  // "CPU OPT Fan"
  {0x06040051,   1,      13},               // "Chassis Fan 1"
  {0x06040059,   2,      21},               // "Chassis Fan 2"
  {0x0604005D,   3,      kNoDeviceStatus},  // "Chassis Fan 3"
  {0x0604005E,   4,      kNoDeviceStatus},  // "AIO Pump"
  {0x0604005F,   5,      kNoDeviceStatus},  // "Chassis Fan 4"
};
// clang-format on

constexpr uint32_t kFanRecordBytes = 28;
constexpr uint32_t kFanMinimumByte = 7;
constexpr uint32_t kDeviceStatusHidden = 2;
constexpr int32_t kFanMinimumRpm = 200;
constexpr int32_t kSlowestRpm = 165;  // below this the tachometer reads noise
constexpr int32_t kNoTemperatureSensor = -3000;

// Offsets whose ADC counts 16 mV a step; the others count 8 mV.
constexpr uint8_t kSixteenMvInputs[] = {0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10};

uint8_t ReadMonitor(uint8_t reg) {
  return ReadPortByte(kMonitorBlockBase + reg);
}

}  // namespace

const HwmSensorRow* FindSensorRow(uint32_t id) {
  for (const HwmSensorRow& row : kHwmSensorTable)
    if (row.id == id) return &row;
  return nullptr;
}

uint32_t AdcMillivolts(uint8_t reg, uint8_t raw) {
  for (uint8_t r : kSixteenMvInputs)
    if (r == reg) return raw * 16u;
  return raw * 8u;
}

uint32_t DividedMillivolts(uint32_t adcMv, uint32_t offsetMv, uint32_t r1, uint32_t r2) {
  // No divider; a row with R1 but no R2 has no ratio either.
  if (r2 == 0) return adcMv;
  const uint32_t n = (r1 + r2) * adcMv;
  uint32_t mv = n / r2 - (offsetMv * r1) / r2;
  const uint32_t rem = (n - offsetMv * r1) % r2;
  if (2 * rem >= r2) mv += 1;
  return mv;
}

C_HWM_ITEM::C_HWM_ITEM(const ItemInfo* info) : C_ITEM(info), row_(FindSensorRow(info_.id)) {}

void C_HWM_ITEM::GetItem(ItemStatus* st) {
  if (AcquireGlobalLock(kGlobalLockAttempts) == 0) {
    st->status = kStatusFailed;
    return;
  }
  Read(st);
  ReleaseGlobalLock();
}

C_HWM_TEMPERATURE_ITEM::C_HWM_TEMPERATURE_ITEM(const ItemInfo* info) : C_HWM_ITEM(info) {
  if (info_.id != kSensorCpuTemperature) return;
  // The processor's own limit, in whole degrees: the range runs to 30 degrees
  // above it. A limit that leaves no range keeps the chain's descriptor.
  const int32_t limit = static_cast<int32_t>(ReadVariable(kCpuTempMaxLimit, 0, 1));
  const int32_t count = limit * 10 - 49;
  if (count < 1) return;
  info_.defaultValue = limit * 10;
  info_.highLimit = (limit + 30) * 10;
  info_.count = count;
}

void C_HWM_TEMPERATURE_ITEM::Read(ItemStatus* st) {
  st->status = kStatusFailed;
  if (!Wired()) return;
  const uint8_t r = ReadMonitor(Register());
  st->value = (r > 0xC0 && r < 0xC8) ? kNoTemperatureSensor : static_cast<int8_t>(r) * 10;
  st->status = kStatusDone;
}

C_HWM_FAN_SPEED_ITEM::C_HWM_FAN_SPEED_ITEM(const ItemInfo* info) : C_HWM_ITEM(info) {
  info_.minimum = kFanMinimumRpm;
  for (const FanSpeedSetup& setup : kFanSpeedSetup) {
    if (setup.id != info_.id) continue;
    const uint32_t b =
        ReadVariable(kTideFanSetupVariable, kFanMinimumByte + kFanRecordBytes * setup.record, 1);
    info_.minimum = b != 0 ? (b + 1) * 100 : 0;
    if (setup.deviceStatus != kNoDeviceStatus &&
        ReadVariable(kHwmDeviceStatus, setup.deviceStatus, 1) == kDeviceStatusHidden)
      info_.flags += kFlagHostInfo;
  }
}

void C_HWM_FAN_SPEED_ITEM::Read(ItemStatus* st) {
  int32_t rpm = 0;
  if (Wired()) {
    // High byte first.
    rpm = ReadMonitor(Register()) * 256;
    rpm += ReadMonitor(static_cast<uint8_t>(Register() + 1));
  }
  st->value = rpm < kSlowestRpm ? 0 : rpm;
  st->status = kStatusDone;
}

void C_HWM_VOLTAGE_ITEM::Read(ItemStatus* st) {
  if (Wired()) {
    const uint32_t adc = AdcMillivolts(Register(), ReadMonitor(Register()));
    st->value = static_cast<int32_t>(DividedMillivolts(adc, static_cast<uint32_t>(row_->offsetMv),
                                                       static_cast<uint32_t>(row_->r1),
                                                       static_cast<uint32_t>(row_->r2)));
  }
  st->status = kStatusDone;
}

}  // namespace vexa
