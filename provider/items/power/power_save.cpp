#include "items/power/power_save.h"

#include "framework/item_calls.h"
#include "hwaccess/trace.h"

namespace vexa {

namespace {

constexpr uint32_t kCpuCStatesId = 0x0B070061;
constexpr uint32_t kPackageCStateLimitId = 0x0B070062;
constexpr int32_t kCStatesOn = 1;
constexpr int32_t kPackageLimitDeepest = 6;

struct OptionSetting {
  uint32_t id;
  int32_t powerSaving;
  int32_t performance;
};

// Every option item of the group, in chain order.
constexpr OptionSetting kOptionSettings[] = {
    // id          saving  performance   caption
    {0x0B070060, 1, 1},     // "Intel(R) SpeedStep(tm)"
    {0x0B070061, 1, 0xFF},  // "CPU C states"
    {0x0B070062, 6, 0xFF},  // "Package C State Limit"
    {0x0B070063, 1, 1},     // "PCI Express Native Power Management"
    {0x0B070064, 1, 0},     // "Native ASPM"
    {0x0B070065, 2, 0},     // "DMI Link ASPM Control"
    {0x0B070066, 2, 4},     // "ASPM"
    {0x0B070067, 2, 0},     // "DMI ASPM"
    {0x0B070068, 2, 0},     // "DMI Gen3 ASPM"
    {0x0B070069, 3, 0},     // "PEG - ASPM"
    {0x0B070070, 0, 0},     // "Hot Plug 1"
    {0x0B070071, 0, 0},     // "Hot Plug 2"
    {0x0B070072, 0, 0},     // "Hot Plug 3"
    {0x0B070073, 0, 0},     // "Hot Plug 4"
    {0x0B070074, 0, 0},     // "Hot Plug 5"
    {0x0B070075, 0, 0},     // "Hot Plug 6"
};

int32_t ReadOption(uint32_t id) {
  int32_t value = 0;
  ReadItemValue(id, &value);
  return value;
}

}  // namespace

void C_POWER_SAVE_C_STATE::GetItem(ItemStatus* st) {
  const int32_t c_states = ReadOption(kCpuCStatesId);
  const int32_t package_limit = ReadOption(kPackageCStateLimitId);
  Trace("C_POWER_SAVE_C_STATE get =0x%X\n", package_limit);
  st->value = (package_limit == kPackageLimitDeepest && c_states == kCStatesOn) ? 1 : 0;
  st->status = kStatusDone;
}

void C_POWER_SAVE_C_STATE::SetItem(ItemStatus* st) {
  Trace("C_POWER_SAVE_C_STATE set =%d\n", st->value);
  const bool saving = st->value != 0;
  for (const OptionSetting& option : kOptionSettings)
    SetItemValue(option.id, saving ? option.powerSaving : option.performance, ITEM_OPERATION_STORE);
  st->status = kStatusDone;
}

}  // namespace vexa
