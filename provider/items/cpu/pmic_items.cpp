#include "items/cpu/pmic_items.h"

#include "bus/smbus.h"
#include "framework/item_calls.h"
#include "items/cpu/cpu_ids.h"

namespace vexa {

namespace {

constexpr uint8_t kFirstPmic = 0x48;
constexpr uint8_t kPmicCount = 4;
constexpr uint8_t kAllModules = 0xFF;
// A working PMIC reads non-zero here.
constexpr uint8_t kPresenceReg = 0x29;

constexpr int32_t kFineStep = 5;
constexpr int32_t kCoarseStep = 10;
constexpr int32_t kCoarseMode = 2;

// Only a read that succeeds and finds the register non-zero counts.
bool Present(uint8_t address) {
  const SmbusRegResult<uint8_t> r = SmbusReadReg<uint8_t>(address, kPresenceReg);
  return r.ok() && r.value != 0;
}

// The module selection of "pmic select": 0..3 or 0xFF; false for anything
// else, which addresses no device.
bool Selection(uint8_t* out) {
  int32_t value = 0;
  if (ReadItemValue(kPmicSelectId, &value) == kStatusFailed) return false;
  // Just the low byte counts, so -1 becomes 0xFF, all modules, while 4 to 0xFE are rejected below.
  const auto s = static_cast<uint8_t>(value & 0xFF);
  if (s != kAllModules && s >= kPmicCount) return false;
  *out = s;
  return true;
}

}  // namespace

C_PMIC_ITEM::C_PMIC_ITEM(const ItemInfo* info, PmicField field) : C_ITEM(info), field_(field) {
  if (field_.stepFollowsMode) {
    int32_t mode = 0;
    const bool read = ReadItemValue(kMemoryVoltageModeId, &mode) != kStatusFailed;
    info_.step = read && mode == kCoarseMode ? kCoarseStep : kFineStep;
  }
}

void C_PMIC_ITEM::GetItem(ItemStatus* st) {
  st->status = kStatusFailed;
  uint8_t s = 0;
  if (!Selection(&s)) return;
  uint8_t address = 0;
  if (s == kAllModules) {
    for (uint8_t n = 0; n < kPmicCount && address == 0; ++n)
      if (Present(kFirstPmic + n)) address = kFirstPmic + n;
    if (address == 0) return;  // no module answers
  } else {
    address = kFirstPmic + s;
  }
  const SmbusRegResult<uint8_t> r = SmbusReadReg<uint8_t>(address, field_.regs.regs[0]);
  if (!r.ok()) return;
  const int32_t f = static_cast<int32_t>((r.value >> field_.shift) & field_.mask);
  st->value = f == 0 ? 0 : f - field_.bias;
  st->status = kStatusDone;
}

bool C_PMIC_ITEM::Apply(uint8_t address, int32_t value) const {
  const auto f = static_cast<uint8_t>(((static_cast<uint32_t>(value) + field_.bias) & field_.mask)
                                      << field_.shift);
  const auto keep = static_cast<uint8_t>(~(field_.mask << field_.shift));
  for (uint8_t i = 0; i < field_.regs.count; ++i)
    if (!SmbusMergeReg<uint8_t>(address, field_.regs.regs[i], keep, f).ok()) return false;
  return true;
}

void C_PMIC_ITEM::SetItem(ItemStatus* st) {
  st->status = kStatusFailed;
  uint8_t s = 0;
  if (!Selection(&s)) return;
  // A single selected module is addressed directly, without the presence probe.
  if (s != kAllModules) {
    if (Apply(kFirstPmic + s, st->value)) st->status = kStatusDone;
    return;
  }
  // Every module whose PMIC answers; done when at least one took the value
  // and none failed.
  bool any = false;
  bool failed = false;
  for (uint8_t n = 0; n < kPmicCount; ++n) {
    const auto address = static_cast<uint8_t>(kFirstPmic + n);
    if (!Present(address)) continue;
    any = true;
    // The loop goes on after a failure, so other modules may hold the new value although the
    // status is failed.
    if (!Apply(address, st->value)) failed = true;
  }
  if (any && !failed) st->status = kStatusDone;
}

C_PMIC_SELECT_ITEM::C_PMIC_SELECT_ITEM(const ItemInfo* info, PmicSelect select)
    : C_ITEM(info), select_(select) {}

void C_PMIC_SELECT_ITEM::GetItem(ItemStatus* st) {
  if (select_.reportsPresence) {
    // One presence byte per module, in the caller's buffer.
    if (st->buffer == nullptr && st->bufferSize != 0) {
      st->status = kStatusFailed;
      return;
    }
    if (st->buffer == nullptr || st->bufferSize < kPmicCount) {
      st->status = kStatusBufferTooSmall;
      return;
    }
    auto* bytes = static_cast<uint8_t*>(st->buffer);
    for (uint8_t n = 0; n < kPmicCount; ++n) bytes[n] = Present(kFirstPmic + n) ? 1 : 0;
    st->bufferSize = kPmicCount;
  }
  st->value = selection_;
  st->status = kStatusDone;
}

void C_PMIC_SELECT_ITEM::SetItem(ItemStatus* st) {
  // Stored without a range check; Selection() does that on use, so after 7 is set here the field
  // items would fail.
  selection_ = static_cast<uint8_t>(st->value & 0xFF);
  st->status = kStatusDone;
}

}  // namespace vexa
