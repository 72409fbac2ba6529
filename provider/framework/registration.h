// Building the items and registering them with the host.
#pragma once

#include <stdint.h>

#include "framework/chain.h"

namespace vexa {

// Room for every link of the catalogue.
constexpr uint32_t kMaxItemSlots = 256;

// One per link: the item's object once its link has run.
struct ItemSlot {
  uint32_t id;
  C_ITEM* item;
};

// Walks the chains in order, building every item and registering the visible
// ones. Runs once, at process attach.
void RegisterAllItems(const RegistrationChain* const* chains, uint32_t count);

// The object of an item built earlier, by id; null when it was not built.
C_ITEM* ItemById(uint32_t id);

// Host-facing callbacks of the item in slot `slot`.
GetInfoCallback GetInfoCallbackFor(uint32_t slot);
GetItemCallback GetItemCallbackFor(uint32_t slot);
SetItemCallback SetItemCallbackFor(uint32_t slot);

}  // namespace vexa
