#include "items/board/led_switch.h"

#include "hwaccess/acpi.h"

namespace vexa {

namespace {

struct LedCode {
  int32_t code;
  int32_t value;
  int32_t companion;
};

// Each pairing of 0 and 1 appears once, so the table can be searched from either side. Code 2 has
// bit 0 clear, so the LED value is 1, and bit 1 set, so the companion differs and is 0.
constexpr LedCode kLedCodes[] = {
    // code  value  companion
    {0, 1, 1},
    {1, 0, 0},
    {2, 1, 0},
    {3, 0, 1},
};
// Any other pair of settings.
constexpr int32_t kLedCodeOther = 3;

}  // namespace

C_LED_SWITCH_ITEM::C_LED_SWITCH_ITEM(const ItemInfo* info, uint32_t size, uint32_t offset)
    : C_NVRAM_ITEM(info, kSetupLedData.name, kSetupLedData.guid, size, offset) {
  ReadCode();
}

// The stored byte, read once it can be; a failed read is not cached.
bool C_LED_SWITCH_ITEM::ReadCode() {
  if (known_) return true;
  ItemStatus st = {};
  C_STORED_ITEM::GetItem(&st);
  if (st.status == kStatusFailed) return false;
  code_ = st.value;
  known_ = true;
  return true;
}

void C_LED_SWITCH_ITEM::GetItem(ItemStatus* st) {
  if (!ReadCode()) {
    st->status = kStatusFailed;
    return;
  }
  for (const LedCode& row : kLedCodes) {
    if (row.code == code_) {
      st->value = row.value;
      companion_ = row.companion;
    }
  }
  st->status = kStatusDone;
}

void C_LED_SWITCH_ITEM::SetItem(ItemStatus* st) {
  if (!known_) {
    st->status = kStatusFailed;
    return;
  }
  const int32_t value = st->value & 0xFF;
  int32_t code = kLedCodeOther;
  for (const LedCode& row : kLedCodes) {
    if (row.value == value && row.companion == companion_) {
      code = row.code;
      break;
    }
  }
  // The firmware drives the LED controller too.
  if (AcquireGlobalLock(kGlobalLockAttempts) == 0) return;
  const bool stored = Store(code);
  ReleaseGlobalLock();
  if (!stored) {
    st->status = kStatusFailed;
    return;
  }
  code_ = code;
  st->status = kStatusDone;
}

}  // namespace vexa
