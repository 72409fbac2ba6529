// Items that read or set another item (selector items, mirrors, sub-items)
// go through these, so a link that was not built is handled in one place.
#pragma once

#include <stdint.h>

#include "framework/item.h"

namespace vexa {

// Reads item `id` through its GetItem. Returns the item's status, or
// kStatusFailed when the item was not built or left its status pending;
// `*value` is written only when the status is not kStatusFailed.
int32_t ReadItemValue(uint32_t id, int32_t* value);

// Sets item `id` to `value` with the operation bits `operation` (store,
// apply). Returns the item's status, or kStatusFailed as above.
int32_t SetItemValue(uint32_t id, int32_t value, uint32_t operation);

// Hands the caller's own record to item `id`'s SetItem, so the record ends
// holding what that item left in it. Returns the item's status as above.
int32_t ForwardSetItem(uint32_t id, ItemStatus* st);

}  // namespace vexa
