// Overclocking mode and turbo profile: fields of VARSTORE_OCMR_SETTINGS_NAME
// that the firmware applies at its next start, and a byte held for the host.
#pragma once

#include <stdint.h>

#include "framework/nvram_item.h"

namespace vexa {

// Offered only on processors with programmable turbo ratio limits; the host
// always reads 2, and 0xFF stores nothing.
class C_CUSTOM_RATIO_ITEM : public C_OCMR_ITEM {
 public:
  C_CUSTOM_RATIO_ITEM(const ItemInfo* info, uint32_t size, uint32_t offset);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
};

// The overclocking mode byte; a value equal to the default is not marked.
class C_OC_PROFILE_ITEM : public C_OCMR_ITEM {
 public:
  C_OC_PROFILE_ITEM(const ItemInfo* info, uint32_t size, uint32_t offset)
      : C_OCMR_ITEM(info, size, offset) {}
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
};

// A byte the host may leave with the provider; nothing else reads it.
class C_SYSTEM_PERFORMANCE_ITEM : public C_ITEM {
 public:
  explicit C_SYSTEM_PERFORMANCE_ITEM(const ItemInfo* info) : C_ITEM(info) {}
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  uint8_t held_ = 0;
};

// Stores the profile (low nibble) and its "off" flag through the mirror
// items `TurboProfile` and `TurboProfileOff`.
class C_TURBO_PROFILE : public C_ITEM {
 public:
  explicit C_TURBO_PROFILE(const ItemInfo* info);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;
};

}  // namespace vexa
