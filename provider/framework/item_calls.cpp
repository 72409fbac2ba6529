/*
 * Finds the target with ItemById and runs its virtual method, with the status preset to pending so
 * that an item that sets no status can be told from one that answers.
 */
#include "framework/item_calls.h"

#include "framework/registration.h"

namespace vexa {

namespace {

int32_t Settled(int32_t status) {
  // Only -1 becomes 0; other codes such as 0x21 pass unchanged.
  return status == kStatusPending ? kStatusFailed : status;
}

}  // namespace

int32_t ReadItemValue(uint32_t id, int32_t* value) {
  C_ITEM* item = ItemById(id);
  if (item == nullptr) return kStatusFailed;
  ItemStatus st = {};
  st.status = kStatusPending;
  item->GetItem(&st);
  const int32_t status = Settled(st.status);
  if (status != kStatusFailed) *value = st.value;
  return status;
}

int32_t SetItemValue(uint32_t id, int32_t value, uint32_t operation) {
  ItemStatus st = {};
  st.value = value;
  st.operation = operation;
  return ForwardSetItem(id, &st);
}

int32_t ForwardSetItem(uint32_t id, ItemStatus* st) {
  C_ITEM* item = ItemById(id);
  if (item == nullptr) return kStatusFailed;
  const int32_t outer = st->status;
  st->status = kStatusPending;
  item->SetItem(st);
  const int32_t status = Settled(st->status);
  // The target's status travels in the return value, so the caller's own status field is put back.
  st->status = outer;
  return status;
}

}  // namespace vexa
