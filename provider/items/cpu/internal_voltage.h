// The processor's internal voltages of group 0x03: offset, target and mode
// of one mailbox voltage domain per item, exchanged as a voltage block of
// three sub-items.
#pragma once

#include <stdint.h>

#include "framework/item.h"

namespace vexa {

// One sub-item of a structured value: key, value and the range words of an
// ItemInfo.
struct SubItemInfo {
  uint32_t key;
  int32_t value;
  uint32_t flags;
  int32_t defaultValue;
  uint32_t minimum;
  int32_t step;
  int32_t count;
};

constexpr uint32_t kSubItemEnd = 0xFFFFFFFF;
constexpr uint32_t kVoltageKeyOffset = 0;
constexpr uint32_t kVoltageKeyTarget = 1;
constexpr uint32_t kVoltageKeyMode = 2;

// Offset, target and mode, then the end marker: 88 bytes.
struct VoltageBlock {
  SubItemInfo offset;
  SubItemInfo target;
  SubItemInfo mode;
  uint32_t end;
};
static_assert(sizeof(VoltageBlock) == 88, "the voltage block is 22 words");

class C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM {
 public:
  explicit C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemInfo* info);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

  void GetInternalVoltage(ItemStatus* st, uint8_t domain);
  void SetInternalVoltage(ItemStatus* st, uint8_t domain);

 private:
  VoltageBlock block_;
};

}  // namespace vexa
