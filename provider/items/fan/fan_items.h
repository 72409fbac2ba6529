// Per-header fan control items: the PWM/DC mode reported from the fan setup
// variables, and the low-speed control switches in the Super I/O chip.
#pragma once

#include <stdint.h>

#include "framework/item.h"

namespace vexa {

// Reads 1 (PWM) or 2 (DC) from the header's control byte, or the detected
// mode when the control byte is "auto"; the CPU header reads 0 or 1.
class C_FAN_PWM_DC_ITEM : public C_ITEM {
 public:
  explicit C_FAN_PWM_DC_ITEM(const ItemInfo* info) : C_ITEM(info) {}
  void GetItem(ItemStatus* st) override;
};

// GetItem: the mode sensed on the header's sense line (1 PWM, 0 DC).
// SetItem: buffer byte 0 the switch (1 on, 0 off), byte 1 the mode (0 DC,
// 1 PWM) that the header's select and control pins take when switched off.
class C_FAN_LOW_SPEED_SWITCH_ITEM : public C_ITEM {
 public:
  explicit C_FAN_LOW_SPEED_SWITCH_ITEM(const ItemInfo* info) : C_ITEM(info) {}
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  uint8_t switch_ = 0;
  uint8_t mode_ = 0;
};

}  // namespace vexa
