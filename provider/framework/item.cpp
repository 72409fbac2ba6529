/*
 * Refuses reads and writes by default; the two subclasses answer reads from values fixed at
 * construction.
 */
#include "framework/item.h"

#include <string.h>

namespace vexa {

void C_ITEM::GetInfo(ItemInfo* out) const {
  // Caption and options are copied as pointers, not as text.
  memcpy(out, &info_, sizeof info_);
}

void C_ITEM::GetItem(ItemStatus* st) {
  st->status = kStatusNotSupported;
}

void C_ITEM::SetItem(ItemStatus* st) {
  st->status = kStatusNotSupported;
}

void C_GROUP_HEADER_ITEM::GetItem(ItemStatus* st) {
  st->value = info_.defaultValue;
  st->status = kStatusDone;
}

void C_INFO_ITEM::GetItem(ItemStatus* st) {
  st->value = static_cast<int32_t>(constant_);
  st->status = kStatusDone;
}

}  // namespace vexa
