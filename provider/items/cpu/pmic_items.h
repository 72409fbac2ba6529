// The memory modules' power-management ICs (SMBus 0x48..0x4B, modules 0 to
// 3): output voltages, switching frequencies and current capability of the
// selected module or of every module whose PMIC answers.
#pragma once

#include <stdint.h>

#include "bus/smbus.h"
#include "framework/item.h"

namespace vexa {

// One field of a PMIC register: the item value v is the field minus `bias`
// (a field of 0 reads as 0); a write puts (v + bias) & mask in the field of
// each of `regs`, in order, keeping the other bits. GetItem reads the first.
// The range is the row's, in mV, kHz or mA.
struct PmicField {
  SmbusRegs regs = {};
  uint8_t shift = 0;
  uint8_t mask = 0;
  uint8_t bias = 0;
  bool stepFollowsMode = false;  // 10 mV steps instead of the row's 5 when the stored mode is 2
};

class C_PMIC_ITEM : public C_ITEM {
 public:
  C_PMIC_ITEM(const ItemInfo* info, PmicField field);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  bool Apply(uint8_t address, int32_t value) const;

  PmicField field_;
};

// The module selection (0..3, 0xFF all), and the presence of the four PMICs
// reported in the caller's buffer (one byte per module).
struct PmicSelect {
  bool reportsPresence;
};

class C_PMIC_SELECT_ITEM : public C_ITEM {
 public:
  C_PMIC_SELECT_ITEM(const ItemInfo* info, PmicSelect select);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  PmicSelect select_;
  uint8_t selection_ = 0xFF;
};

}  // namespace vexa
