#include "items/power/profile.h"

#include "framework/item_calls.h"
#include "hwaccess/primitives.h"
#include "hwaccess/trace.h"
#include "items/power/group_0b_ids.h"

namespace vexa {

namespace {
constexpr uint32_t kMsrPlatformInfo = 0xCE;
constexpr uint64_t kProgrammableTurboRatios = 1ull << 28;
constexpr int32_t kCustomRatioReading = 2;
constexpr int32_t kCustomRatioKeep = 0xFF;

// The stored item's answer without the default mark; a failure stays one.
void DropDefaultMark(ItemStatus* st) {
  // Any status other than failed becomes done, so the host cannot tell a default value from a
  // changed one.
  if (st->status != kStatusFailed) st->status = kStatusDone;
}
}  // namespace

C_CUSTOM_RATIO_ITEM::C_CUSTOM_RATIO_ITEM(const ItemInfo* info, uint32_t size, uint32_t offset)
    : C_OCMR_ITEM(info, size, offset) {
  uint64_t platformInfo = 0;
  ReadMsr(kMsrPlatformInfo, &platformInfo);
  if ((platformInfo & kProgrammableTurboRatios) == 0) info_.flags |= kFlagInternal;
}

void C_CUSTOM_RATIO_ITEM::GetItem(ItemStatus* st) {
  C_STORED_ITEM::GetItem(st);
  // The stored byte is read only to learn whether the read works; the host gets 2 whatever the
  // byte holds.
  if (st->status != kStatusFailed) st->value = kCustomRatioReading;
  DropDefaultMark(st);
}

void C_CUSTOM_RATIO_ITEM::SetItem(ItemStatus* st) {
  st->status = kStatusDone;
  // 0xFF skips the store and is answered as done, leaving the stored byte unchanged.
  if (st->value != kCustomRatioKeep) C_STORED_ITEM::SetItem(st);
}

void C_OC_PROFILE_ITEM::GetItem(ItemStatus* st) {
  C_STORED_ITEM::GetItem(st);
  DropDefaultMark(st);
}

void C_OC_PROFILE_ITEM::SetItem(ItemStatus* st) {
  C_STORED_ITEM::SetItem(st);
  DropDefaultMark(st);
}

void C_SYSTEM_PERFORMANCE_ITEM::GetItem(ItemStatus* st) {
  st->value = held_;
  st->status = kStatusDone;
}

void C_SYSTEM_PERFORMANCE_ITEM::SetItem(ItemStatus* st) {
  // Only the low byte is kept: 0x1FF reads back as 0xFF.
  held_ = static_cast<uint8_t>(st->value);
  st->status = kStatusDone;
}

C_TURBO_PROFILE::C_TURBO_PROFILE(const ItemInfo* info) : C_ITEM(info) {
  Trace("C_TURBO_PROFILE::C_TURBO_PROFILE\n");
}

void C_TURBO_PROFILE::GetItem(ItemStatus* st) {
  Trace("C_TURBO_PROFILE::GetItem\n");
  // A fixed answer; the stored profile is not consulted.
  st->value = 1;
  st->status = kStatusDone;
}

void C_TURBO_PROFILE::SetItem(ItemStatus* st) {
  Trace("C_TURBO_PROFILE::SetItem\n");
  bool stored = true;
  // Without the store bit nothing is forwarded and the answer is done.
  if (st->operation & ITEM_OPERATION_STORE) {
    // The host's record is passed on, so it ends holding the byte stored last.
    st->value &= 0x0F;
    st->operation |= ITEM_OPERATION_STORE;
    stored = ForwardSetItem(kTurboProfileId, st) != kStatusFailed;
    // The off flag is derived from the masked profile, still in the record: 0x13 stores profile 3
    // and flag 0, while 0x10 stores profile 0 and flag 1.
    st->value = st->value == 0 ? 1 : 0;
    st->operation |= ITEM_OPERATION_STORE;
    // The call stands before "&& stored" so that the flag is written even when storing the profile
    // failed; either failure makes the whole set fail.
    stored = ForwardSetItem(kTurboProfileOffId, st) != kStatusFailed && stored;
  }
  Trace("apply TURBO_PROFILE_SETTINGS Done\n");
  st->status = stored ? kStatusDone : kStatusFailed;
}

}  // namespace vexa
