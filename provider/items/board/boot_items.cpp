#include "items/board/boot_items.h"

#include "framework/variables.h"

namespace vexa {

namespace {
constexpr uint32_t kBootToFirmwareUi = 0x01;
}

void C_ENTER_SETUP_ITEM::SetItem(ItemStatus* st) {
  // Any call requests it; the request cannot be withdrawn from here.
  const uint32_t indications = ReadVariable(kOsIndications, 0, 1) & 0xFF;
  WriteVariable(kOsIndications, 0, 1, indications | kBootToFirmwareUi);
  st->status = kStatusDone;
}

}  // namespace vexa
