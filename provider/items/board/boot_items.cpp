#include "items/board/boot_items.h"

#include "framework/variables.h"

namespace vexa {

namespace {
constexpr uint32_t kBootToFirmwareUi = 0x01;
}

void C_ENTER_SETUP_ITEM::SetItem(ItemStatus* st) {
  // Any call requests it; the request cannot be withdrawn from here.
  // Without the current byte the other indications would be overwritten.
  bool read = false;
  const uint32_t indications = ReadVariable(kOsIndications, 0, 1, &read) & 0xFF;
  const bool written = read && WriteVariable(kOsIndications, 0, 1, indications | kBootToFirmwareUi);
  st->status = written ? kStatusDone : kStatusFailed;
}

}  // namespace vexa
