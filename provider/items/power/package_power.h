// Package power items of group 0x0B: the limit mode, the limit in watts, the
// measured package power and whether the limits in force match the mode.
#pragma once

#include <stdint.h>

#include "framework/item.h"
#include "items/power/group_0b_ids.h"

namespace vexa {

// Package power limits 1 and 2 of MSR 0x610, in watts.
void GetPackagePowerLimits(uint32_t* limit1, uint32_t* limit2);
enum class LimitWrite : uint8_t {
  kWritten,
  kNoPowerUnit,  // the processor reports no power unit: nothing to limit
  kRefused,      // a limit's units do not fit 16 bits: nothing written
};
// Writes both limits, clamped to MSR 0x614, with their enable bits.
LimitWrite SetPackagePowerLimits(uint32_t limit1, uint32_t limit2);

class C_PPT_ITEM : public C_ITEM {
 public:
  explicit C_PPT_ITEM(const ItemInfo* info);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  int32_t MeasuredPower();
  bool LimitsMatchMode(int32_t* match);

  uint8_t PowerSavingMode = 0;
  uint64_t PrevData = 0;
  uint32_t PrevCount = 0;
  int32_t LastPptValue = 0;
  uint32_t CtdpPowerLimit1 = 0;
  uint32_t CtdpPowerLimit2 = 0;
  uint32_t CtdpOptimizeValue = 0;
};

}  // namespace vexa
