#include "items/cpu/vr_tuning.h"

#include <stddef.h>

#include "bus/smbus.h"
#include "framework/variables.h"
#include "hwaccess/acpi.h"
#include "hwaccess/trace.h"
#include "items/cpu/igd_state.h"

namespace vexa {

namespace {

// The duty-control sequence: registers 0x0F..0x11 take the row's first
// three codes beside their bits 7 and 3; register 0x12 takes bits 6:4 and
// then bits 2:0 of the fourth code, each step a fresh read-modify-write.
struct MaskedWrite {
  uint8_t reg;
  // Register bits that survive the write; they should not overlap the bits the code supplies,
  // since the two are combined with OR.
  uint8_t keep;
  uint8_t code;  // index into the row
  uint8_t bits;  // bits of the code that go in
};
// With a fourth code of 0x35, register 0x12 first receives 0x30 beside its kept bits, then 0x05
// beside the bits kept by 0xF8, which include the 0x30 just written.
constexpr MaskedWrite kDutySteps[] = {
    {0x0F, 0x88, 0, 0xFF}, {0x10, 0x88, 1, 0xFF}, {0x11, 0x88, 2, 0xFF},
    {0x12, 0x8F, 3, 0x70}, {0x12, 0xF8, 3, 0x07},
};

// The phase-control sequence over the row b0..b9; keep 0 is a plain write.
constexpr MaskedWrite kPhaseSteps[] = {
    {0x1D, 0xDF, 0, 0xFF}, {0x1E, 0xEF, 1, 0xFF}, {0x01, 0x00, 2, 0xFF}, {0x02, 0x00, 3, 0xFF},
    {0x03, 0x00, 4, 0xFF}, {0x04, 0x00, 5, 0xFF}, {0x05, 0x8F, 6, 0xFF}, {0x06, 0x00, 7, 0xFF},
    {0x0B, 0x00, 8, 0xFF}, {0x0C, 0x00, 9, 0xFF},
};

template <size_t N>
bool RunSteps(uint8_t device, const MaskedWrite (&steps)[N], const uint8_t* row) {
  for (const MaskedWrite& s : steps)
    if (!SmbusMergeReg<uint8_t>(device, s.reg, s.keep, static_cast<uint8_t>(row[s.code] & s.bits))
             .ok())
      return false;
  return true;
}

}  // namespace

C_VRM_OPTION_ITEM::C_VRM_OPTION_ITEM(const ItemInfo* info, VrmOption option)
    : C_NVRAM_ITEM(info, kOcmrSettings.name, kOcmrSettings.guid, option.size, option.offset),
      option_(option) {
  ItemStatus st = {};
  // The base class is named explicitly to get the stored field; this class's own GetItem would go
  // to the bus instead.
  C_STORED_ITEM::GetItem(&st);
  uint32_t stored = st.status == kStatusFailed ? 0 : static_cast<uint32_t>(st.value);
  // In this form 0 means nothing was stored and gives index 0, as does 1; a stored 3 gives index
  // 2.
  if (option_.stored == VrmStored::kIndexPlus1 && stored != 0) --stored;
  index_ = stored;
  if (IgdEnabled == 0) {
    Trace("IGD_OR_OGD = %d \n", uint32_t{IgdEnabled});
    HideWithoutGraphics();
  }
}

C_VRM_OPTION_ITEM::C_VRM_OPTION_ITEM(const ItemInfo* info, VrmOption option, NoVariable)
    : C_NVRAM_ITEM(info, kOcmrSettings.name, kOcmrSettings.guid, option.size, option.offset),
      option_(option) {}

void C_VRM_OPTION_ITEM::HideWithoutGraphics() {
  if (option_.graphics) info_.flags |= kFlagInternal;
}

bool C_VRM_OPTION_ITEM::Accepts(uint32_t index) const {
  const uint32_t noAccess = option_.codes->noAccessIndex;
  return index <= option_.codes->limit || (noAccess != kNoIndex && index == noAccess);
}

bool C_VRM_OPTION_ITEM::ReadIndex(uint32_t* index) {
  const VrmCodes& c = *option_.codes;
  uint8_t seen[sizeof c.regs.regs] = {};
  bool read = true;
  for (uint8_t i = 0; i < c.regs.count && read; ++i) {
    const SmbusRegResult<uint8_t> r = SmbusReadReg<uint8_t>(c.device, c.regs.regs[i]);
    seen[i] = r.value;
    read = r.ok();
  }
  // A failed read decodes nothing; the trace still shows the index held.
  for (uint32_t row = 0; row < c.rows && read; ++row) {
    bool all = true;
    for (uint8_t i = 0; i < c.regs.count; ++i) all = all && (seen[i] & c.mask) == c.codes[row];
    if (all) {
      *index = row;
      break;
    }
  }
  if (c.getTrace != nullptr) Trace(c.getTrace, *index);
  return read;
}

bool C_VRM_OPTION_ITEM::WriteIndex(uint32_t index) {
  const VrmCodes& c = *option_.codes;
  const uint8_t* row = c.codes + index * c.rowSize;
  switch (c.kind) {
    case VrmKind::kModeOnly:
      return true;
    case VrmKind::kPowerDuty:
      return RunSteps(c.device, kDutySteps, row);
    case VrmKind::kPowerPhase:
      return RunSteps(c.device, kPhaseSteps, row);
    case VrmKind::kCode:
      break;
  }
  const auto keep = static_cast<uint8_t>(~c.mask);
  for (uint8_t i = 0; i < c.regs.count; ++i) {
    const SmbusRegResult<uint8_t> r =
        SmbusMergeReg<uint8_t>(c.device, c.regs.regs[i], keep, row[0]);
    if (r.step == SmbusStep::kReadFailed) return false;
    if (c.setTrace != nullptr) Trace(c.setTrace, index, uint32_t{r.value});
    if (!r.ok()) return false;
  }
  return true;
}

void C_VRM_OPTION_ITEM::GetItem(ItemStatus* st) {
  st->value = static_cast<int32_t>(index_);
  // The firmware uses the bus too; without the lock nothing is read.
  if (AcquireGlobalLock(kGlobalLockAttempts) == 0) {
    st->status = kStatusFailed;
    return;
  }
  uint32_t index = index_;
  const bool read = option_.codes->kind != VrmKind::kCode || ReadIndex(&index);
  ReleaseGlobalLock();
  st->value = static_cast<int32_t>(index);
  st->status = read ? kStatusDone : kStatusFailed;
}

void C_VRM_OPTION_ITEM::SetItem(ItemStatus* st) {
  const auto index = static_cast<uint32_t>(st->value);
  if (!Accepts(index)) {
    st->status = kStatusFailed;
    return;
  }
  const bool touches = option_.codes->kind != VrmKind::kModeOnly && index <= option_.codes->limit;
  if (touches) {
    if (AcquireGlobalLock(kGlobalLockAttempts) == 0) {
      st->status = kStatusFailed;
      return;
    }
    const bool written = WriteIndex(index);
    ReleaseGlobalLock();
    if (!written) {
      st->status = kStatusFailed;
      return;
    }
  }
  index_ = index;
  st->status = kStatusDone;
}

C_VRM_FIXED_FREQ_ITEM::C_VRM_FIXED_FREQ_ITEM(const ItemInfo* info, VrmOption option)
    : C_VRM_OPTION_ITEM(info, option, NoVariable{}) {
  // The default is turned from a frequency into a step number: a default of 400 with minimum 300
  // and step 50 gives index 2. The descriptor's step must not be zero.
  index_ = static_cast<uint32_t>(info_.defaultValue - static_cast<int32_t>(info_.minimum)) /
           static_cast<uint32_t>(info_.step);
  if (IgdEnabled == 0) HideWithoutGraphics();
}

}  // namespace vexa
