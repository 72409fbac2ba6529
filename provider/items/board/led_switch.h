// The RGB LED switches: one byte of SetupLedData per power state, holding
// two settings. Bit 0 set means the LED is off; bit 1 is set when the LED
// setting and its companion setting differ. The host changes only the LED
// setting; every write keeps the companion, so nothing is written while the
// byte is unknown (its read failed).
#pragma once

#include <stdint.h>

#include "framework/nvram_item.h"

namespace vexa {

class C_LED_SWITCH_ITEM : public C_NVRAM_ITEM {
 public:
  C_LED_SWITCH_ITEM(const ItemInfo* info, uint32_t size, uint32_t offset);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  bool ReadCode();

  int32_t code_ = 0;
  bool known_ = false;
  int32_t companion_ = 0;
};

}  // namespace vexa
