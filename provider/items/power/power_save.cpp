#include "items/power/power_save.h"

#include "framework/item_calls.h"
#include "hwaccess/trace.h"
#include "items/power/group_0b_ids.h"

namespace vexa {

namespace {

constexpr int32_t kCStatesOn = 1;
constexpr int32_t kPackageLimitDeepest = 6;

struct OptionSetting {
  uint32_t id;
  int32_t powerSaving;
  int32_t performance;
};

// Every option item of the group, in chain order.
constexpr OptionSetting kOptionSettings[] = {
    // id  saving  performance  caption
    {kSpeedStepId, 1, 1},              // "Intel(R) SpeedStep(tm)"
    {kCpuCStatesId, 1, 0xFF},          // "CPU C states"
    {kPackageCStateLimitId, 6, 0xFF},  // "Package C State Limit"
    {kPcieNativePmId, 1, 1},           // "PCI Express Native Power Management"
    {kNativeAspmId, 1, 0},             // "Native ASPM"
    {kDmiLinkAspmId, 2, 0},            // "DMI Link ASPM Control"
    {kAspmId, 2, 4},                   // "ASPM"
    {kDmiAspmId, 2, 0},                // "DMI ASPM"
    {kDmiGen3AspmId, 2, 0},            // "DMI Gen3 ASPM"
    {kPegAspmId, 3, 0},                // "PEG - ASPM"
    {kHotPlug1Id, 0, 0},               // "Hot Plug 1"
    {kHotPlug2Id, 0, 0},               // "Hot Plug 2"
    {kHotPlug3Id, 0, 0},               // "Hot Plug 3"
    {kHotPlug4Id, 0, 0},               // "Hot Plug 4"
    {kHotPlug5Id, 0, 0},               // "Hot Plug 5"
    {kHotPlug6Id, 0, 0},               // "Hot Plug 6"
};

int32_t ReadOption(uint32_t id) {
  int32_t value = 0;
  ReadItemValue(id, &value);
  return value;
}

}  // namespace

void C_POWER_SAVE_C_STATE::GetItem(ItemStatus* st) {
  const int32_t cStates = ReadOption(kCpuCStatesId);
  const int32_t packageLimit = ReadOption(kPackageCStateLimitId);
  Trace("C_POWER_SAVE_C_STATE get =0x%X\n", packageLimit);
  st->value = (packageLimit == kPackageLimitDeepest && cStates == kCStatesOn) ? 1 : 0;
  st->status = kStatusDone;
}

void C_POWER_SAVE_C_STATE::SetItem(ItemStatus* st) {
  Trace("C_POWER_SAVE_C_STATE set =%d\n", st->value);
  const bool saving = st->value != 0;
  bool stored = true;
  for (const OptionSetting& option : kOptionSettings) {
    const int32_t value = saving ? option.powerSaving : option.performance;
    stored = SetItemValue(option.id, value, ITEM_OPERATION_STORE) != kStatusFailed && stored;
  }
  st->status = stored ? kStatusDone : kStatusFailed;
}

}  // namespace vexa
