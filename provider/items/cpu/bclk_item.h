// "BCLK Frequency": the processor's base clock, read and set through the
// overclocking mailbox in kHz.
#pragma once

#include "framework/nvram_item.h"

namespace vexa {

// Bound to the base clock field of the overclocking settings, whose Load and
// Store it keeps; GetItem and SetItem talk to the mailbox only.
class C_OCMR_ITEM_BCLK : public C_OCMR_ITEM {
 public:
  explicit C_OCMR_ITEM_BCLK(const ItemInfo* info);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
};

}  // namespace vexa
