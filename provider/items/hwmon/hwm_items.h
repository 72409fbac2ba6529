// Hardware-monitor readings from the board's monitoring I/O block (byte ports
// at 0xA00 + offset), read while holding the ACPI global lock, which the
// firmware also takes. Each item finds its sensor row by id at construction.
#pragma once

#include <stdint.h>

#include "framework/item.h"

namespace vexa {

constexpr uint16_t kMonitorBlockBase = 0xA00;

// A row of the sensor table, in its packed 47-byte layout.
#pragma pack(push, 1)
struct HwmSensorRow {
  uint32_t id;  // kNoSensor: the row matches no item
  double lowLimit;
  double highLimit;
  uint8_t unused;
  uint8_t reg;  // offset in the monitoring block
  uint64_t offsetMv;
  uint64_t r1;
  uint64_t r2;
  uint8_t source;  // kSourceMonitorBlock
};
#pragma pack(pop)
static_assert(sizeof(HwmSensorRow) == 47, "a sensor row is 47 bytes");

constexpr uint32_t kNoSensor = 0xFFFFFFFF;
constexpr uint8_t kSourceMonitorBlock = 1;

// The first row with this id, or null.
const HwmSensorRow* FindSensorRow(uint32_t id);

// A reading of the sensor row with the item's id, taken while holding the
// global lock; an item without a monitoring-block row reads nothing.
class C_HWM_ITEM : public C_ITEM {
 public:
  void GetItem(ItemStatus* st) final;

 protected:
  explicit C_HWM_ITEM(const ItemInfo* info);
  // Reads the sensor; the global lock is held.
  virtual void Read(ItemStatus* st) = 0;
  bool Wired() const { return row_ != nullptr && row_->source == kSourceMonitorBlock; }
  uint8_t Register() const { return row_->reg; }

  const HwmSensorRow* row_;
};

// Readings in 0.1 degrees Celsius.
class C_HWM_TEMPERATURE_ITEM : public C_HWM_ITEM {
 public:
  explicit C_HWM_TEMPERATURE_ITEM(const ItemInfo* info);

 private:
  void Read(ItemStatus* st) override;
};

// Revolutions per minute, a big-endian pair of bytes.
class C_HWM_FAN_SPEED_ITEM : public C_HWM_ITEM {
 public:
  explicit C_HWM_FAN_SPEED_ITEM(const ItemInfo* info);

 private:
  void Read(ItemStatus* st) override;
};

// Millivolts at the rail, from the ADC code and the board's divider.
class C_HWM_VOLTAGE_ITEM : public C_HWM_ITEM {
 public:
  explicit C_HWM_VOLTAGE_ITEM(const ItemInfo* info) : C_HWM_ITEM(info) {}

 private:
  void Read(ItemStatus* st) override;
};

// The divider formula: the ADC millivolts scaled by (R1 + R2) / R2 less the
// offset voltage's share, rounded half up; R1 = R2 = 0 means no divider.
uint32_t DividedMillivolts(uint32_t adcMv, uint32_t offsetMv, uint32_t r1, uint32_t r2);
// The ADC's millivolts for a code read at this offset (16 or 8 mV a step).
uint32_t AdcMillivolts(uint8_t reg, uint8_t raw);

}  // namespace vexa
