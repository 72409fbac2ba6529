// "Watch Dog Timer": arms the Super I/O watchdog with a timer value, or
// disarms it with 0. The host cannot read it back.
#pragma once

#include "framework/item.h"

namespace vexa {

class C_WATCHDOG_ITEM : public C_ITEM {
 public:
  explicit C_WATCHDOG_ITEM(const ItemInfo* info) : C_ITEM(info) {}
  void SetItem(ItemStatus* st) override;
};

}  // namespace vexa
