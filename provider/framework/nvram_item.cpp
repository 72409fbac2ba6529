#include "framework/nvram_item.h"

#include "framework/variables.h"
#include "hwaccess/acpi.h"

namespace vexa {

void C_STORED_ITEM::GetItem(ItemStatus* st) {
  // A 32-bit field holding 0xFFFFFFFF looks like "not loaded" and is read
  // again each time.
  if (cache_ == kNotLoaded) {
    // A failed read is not cached: the next call tries again.
    if (!Load(&st->value)) {
      st->value = 0;
      st->status = kStatusFailed;
      return;
    }
    cache_ = st->value;
  }
  st->value = cache_;
  st->status = kStatusDone;
  if (cache_ == info_.defaultValue) st->status += kStatusDefaultFlag;
}

void C_STORED_ITEM::SetItem(ItemStatus* st) {
  if (st->operation & ITEM_OPERATION_STORE) {
    if (!Store(st->value)) {
      st->status = kStatusFailed;
      return;
    }
    cache_ = st->value;
  }
  st->status = kStatusDone;
}

bool C_STORED_ITEM::Load(int32_t* out) {
  *out = 0;
  return true;
}

bool C_STORED_ITEM::Store(int32_t value) {
  (void)value;
  return true;
}

bool C_NVRAM_ITEM::Load(int32_t* out) {
  bool done = false;
  const uint32_t v =
      FieldBits(ReadVariableField(name_, guid_->bytes, offset_, size_, &done), size_);
  *out = static_cast<int32_t>(v);
  return done;
}

bool C_NVRAM_ITEM::Store(int32_t value) {
  return WriteVariableField(name_, guid_->bytes, offset_, size_, static_cast<uint32_t>(value));
}

}  // namespace vexa
