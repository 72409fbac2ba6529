// "Set Power Save C-state": switches the power management options of group
// 0x0B between a power-saving and a performance setting in one go.
#pragma once

#include <stdint.h>

#include "framework/item.h"

namespace vexa {

class C_POWER_SAVE_C_STATE : public C_ITEM {
 public:
  explicit C_POWER_SAVE_C_STATE(const ItemInfo* info) : C_ITEM(info) {}
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
};

}  // namespace vexa
