// "Enter Bios Setting": asks the firmware to start into its setup at the next
// boot (bit 0 of OsIndications, boot to the firmware user interface).
#pragma once

#include "framework/item.h"

namespace vexa {

class C_ENTER_SETUP_ITEM : public C_ITEM {
 public:
  explicit C_ENTER_SETUP_ITEM(const ItemInfo* info) : C_ITEM(info) {}
  void SetItem(ItemStatus* st) override;
};

}  // namespace vexa
