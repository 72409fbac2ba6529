#include "items/cpu/ratio_items.h"

#include "bus/mailbox.h"
#include "framework/item_calls.h"
#include "hwaccess/primitives.h"
#include "hwaccess/trace.h"
#include "items/cpu/igd_state.h"

namespace vexa {

// Filled by the P-core selector's constructor through publishedCount. CommitCoreVf scans this many
// groups, so that selector has to be constructed before a P-core commit.
uint8_t PCoreGroupCount = 0;
uint8_t PCoreHwPending[kCoreGroups] = {};
uint8_t PCoreVarPending[kCoreGroups] = {};
uint8_t ECoreHwPending[kCoreGroups] = {};
uint8_t ECoreVarPending[kCoreGroups] = {};

namespace {

constexpr uint32_t kMsrPlatformInfo = 0xCE;
// With this bit clear the turbo ratio limits are not programmable.
constexpr uint64_t kProgrammableTurboRatios = 1ull << 28;
constexpr uint32_t kMsrMiscEnable = 0x1A0;
constexpr uint64_t kTurboDisabled = 1ull << 38;
constexpr uint32_t kMsrRingRatioLimit = 0x620;
// The maximum ratio sits in bits 6:0 and the minimum in bits 14:8, so one mask serves both fields.
constexpr uint64_t kRingMaxMask = 0x7F;
constexpr uint64_t kRingMinShift = 8;
constexpr uint32_t kMaxRingRatio = 0x7F;
constexpr uint32_t kCpuidPowerLeaf = 6;
constexpr uint32_t kTurboAvailable = 1u << 1;

constexpr uint32_t kGraphicsRatioLimit = 0xFEDC5994;  // 0xFF when unset
constexpr uint32_t kGraphicsMaxRatio = 0xFEDC5998;
constexpr uint16_t kIntelVendorId = 0x8086;

// AVX ratio offset: bits 9:5 of the data word of command 0x1A.
constexpr uint32_t kAvxShift = 5;
constexpr uint32_t kAvxMask = 0x1F;

// Group k owns byte k of a limit register: for group 2 the shift is 16 and bits 23:16 are
// returned. The group must be below 8, or the shift would reach the width of the value.
uint8_t RatioByte(uint64_t msr, uint32_t group) {
  return static_cast<uint8_t>(msr >> (8 * group));
}

// The selector is another item, read afresh on each call, so a turbo item acts on whatever group
// was selected last. The result may be the commit value 0xFF, so callers check it before using it
// as an array index.
int32_t SelectedGroup(uint32_t selectId) {
  int32_t group = 0;
  ReadItemValue(selectId, &group);
  return group;
}

bool TurboDisabled() {
  return (MsrValue(kMsrMiscEnable) & kTurboDisabled) != 0;
}

void TraceVf(const VfSettings& vf) {
  Trace("VfItem.VfSettings.VoltageTargetMode  = 0x%X\n", vf.VoltageTargetMode);
  Trace("VfItem.VfSettings.VoltageTarget  = 0x%X\n", vf.VoltageTarget);
  Trace("VfItem.VfSettings.MaxOcRatio  = 0x%X\n", vf.MaxOcRatio);
  Trace("VfItem.VfSettings.VoltageOffset  = 0x%X\n", vf.VoltageOffset);
}

// The other fields start at zero and the domain tells the mailbox whose record is meant, so this
// has to come before ReadVf.
VfSettings VfRecord(uint8_t domain) {
  VfSettings vf = {};
  vf.Domain = domain;
  return vf;
}

// The processor's answer to a V/F request; a refused one is traced as
// coming from `caller`.
bool ReadVf(const char* caller, VfSettings* vf) {
  uint32_t code = 0;
  if (MailboxSucceeded(ReadVfSettings(vf, &code), code)) return true;
  Trace("[%s]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", caller,
        code);
  return false;
}

bool WriteVf(const char* caller, const VfSettings& vf) {
  uint32_t code = 0;
  if (MailboxSucceeded(WriteVfSettings(vf, &code), code)) return true;
  Trace("[%s]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n", caller,
        code);
  return false;
}

// Sets the largest overclocking ratio of `domain`, keeping the domain's
// voltages: without its current record a write would overwrite them.
bool SetMaxOcRatio(const char* caller, uint8_t domain, uint8_t ratio, bool traceRecord) {
  VfSettings vf = VfRecord(domain);
  // A refused read ends here with nothing written, because the zeroed voltage fields would
  // otherwise go out with the new ratio.
  if (!ReadVf(caller, &vf)) return false;
  vf.MaxOcRatio = ratio;
  if (traceRecord) TraceVf(vf);
  return WriteVf(caller, vf);
}

// The ratio a host index names, `base` being the ratio of index 0; false
// when the index is negative or the ratio does not fit its `largest`-wide
// field.
bool RatioOf(int32_t index, uint32_t base, uint32_t largest, uint8_t* ratio) {
  // The sum is taken in 64 bits, so a very large index cannot wrap around into the accepted range.
  // Index 37 over base 8 gives ratio 45, while index 250 gives 258 and is refused for a one-byte
  // field.
  const int64_t wanted = int64_t{index} + base;
  if (index < 0 || wanted > largest) return false;
  *ratio = static_cast<uint8_t>(wanted);
  return true;
}

}  // namespace

// --- group selectors ---

C_CORE_SELECT_ITEM::C_CORE_SELECT_ITEM(const ItemInfo* info, CoreSelectParams params)
    : C_ITEM(info) {
  int32_t count = 0;
  ReadItemValue(params.countMirror, &count);
  // The count replaces the table's value, so the host is offered as many groups as the mirrored
  // item reports.
  info_.count = count;
  if (params.publishedCount) *params.publishedCount = static_cast<uint8_t>(count);
}

void C_CORE_SELECT_ITEM::GetItem(ItemStatus* st) {
  st->value = selected_;
  st->status = kStatusDone;
}

void C_CORE_SELECT_ITEM::SetItem(ItemStatus* st) {
  // The value is kept as a byte without a range check, because 0xFF has to pass through as the
  // commit request. The turbo items sort out valid groups themselves.
  selected_ = static_cast<uint8_t>(st->value);
  st->status = kStatusDone;
}

// --- per-group turbo ratio limits ---

C_TURBO_RATIO_ITEM::C_TURBO_RATIO_ITEM(const ItemInfo* info, TurboRatioParams params)
    : C_ITEM(info), params_(params) {
  if (params.kind == CoreKind::kPCoreDefault) return;
  const uint64_t platformInfo = MsrValue(kMsrPlatformInfo);
  const uint64_t flex = MsrValue(kMsrFlexRatio);

  uint32_t defaultMinimum = static_cast<uint8_t>(platformInfo >> 8);
  if (params.kind == CoreKind::kECore) {
    int32_t minimum = 0;
    ReadItemValue(kMinimumECoreRatioId, &minimum);
    defaultMinimum = static_cast<uint32_t>(minimum);
  }
  uint32_t minimum = defaultMinimum;
  if ((platformInfo & kProgrammableTurboRatios) == 0) {
    info_.flags |= kFlagHostInfo;
  } else {
    const uint32_t flexRatio = static_cast<uint8_t>(flex >> 8);
    if (!TurboDisabled() && flexRatio != 0) minimum = flexRatio;
  }
  info_.minimum = (info_.minimum & ~kMinimumMask) | (minimum & kMinimumMask);

  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  Cpuid(kCpuidPowerLeaf, 0, &eax, &ebx, &ecx, &edx);
  if ((eax & kTurboAvailable) == 0) info_.flags |= kFlagHostInfo;

  OcCapabilities caps = {};
  caps.Domain = kDomainCores;
  uint32_t code = 0;
  // Without an answer the limits stay as the table gives them.
  if (!MailboxSucceeded(QueryOcCapabilities(&caps, &code), code)) return;
  if (caps.RatioUnlocked == 0) info_.flags |= kFlagHostInfo;
  const uint32_t maximum = OverclockingBins(flex) == kFullyUnlockedBins
                               ? caps.MaxRatio
                               : RatioByte(MsrValue(params.ratioMsr), 0);
  info_.count = static_cast<int32_t>(maximum) - static_cast<int32_t>(minimum) + 1;
}

void C_TURBO_RATIO_ITEM::GetItem(ItemStatus* st) {
  const int32_t group = SelectedGroup(params_.selectId);
  Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X, ItemStatus.value = 0x%X\n", info_.id, group);
  bool read = true;
  if (group >= 0 && group < static_cast<int32_t>(kCoreGroups)) {
    if (TurboDisabled()) {
      st->value = 0;
    } else {
      uint32_t ratio = 0;
      if (params_.kind == CoreKind::kPCoreDefault) {
        // A mirror that could not be read gives ratio 0 (value 0), and the
        // status 0 after the trace.
        int32_t stored = 0;
        read = ReadItemValue(params_.groupMirrors[group], &stored) != kStatusFailed;
        ratio = read ? static_cast<uint32_t>(stored) : 0;
      } else {
        ratio = RatioByte(MsrValue(params_.ratioMsr), static_cast<uint32_t>(group));
      }
      st->value = ratio > Minimum() ? static_cast<int32_t>(ratio - Minimum()) : 0;
    }
  }
  Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X\n", st->value);
  st->status = read ? kStatusDone : kStatusFailed;
}

void C_TURBO_RATIO_ITEM::SetItem(ItemStatus* st) {
  // The firmware default is read-only: the status stays pending.
  if (params_.kind == CoreKind::kPCoreDefault) return;
  Trace("C_TURBO_RATIO_ITEM::SetItem 0x%X, pStatus->value = 0x%X, pStatus->operation = 0x%X\n",
        info_.id, st->value, st->operation);
  const uint8_t group = static_cast<uint8_t>(SelectedGroup(params_.selectId));
  Trace("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x%X, SwPatchFlag = 0x%X\n", group,
        SwPatchFlag);
  // A group's ratio is one byte of the limit register and of the stored
  // settings; a commit takes no ratio.
  uint8_t ratio = 0;
  // Group 0xFF skips the conversion, since its value is not a ratio. Other groups from 8 up skip
  // it too and are failed by the path they reach.
  if (group < kCoreGroups && !RatioOf(st->value, Minimum(), 0xFF, &ratio)) {
    st->status = kStatusFailed;
    return;
  }
  st->status = kStatusDone;
  // Apply wins when both operation bits are set. With neither set, nothing changes and the status
  // is done.
  if (st->operation & ITEM_OPERATION_APPLY) {
    HardwarePath(st, group, ratio);
  } else if (st->operation & ITEM_OPERATION_STORE) {
    StoredPath(st, group, ratio);
  }
}

void C_TURBO_RATIO_ITEM::HardwarePath(ItemStatus* st, uint8_t group, uint8_t ratio) {
  if (group == kCommitGroup && SwPatchFlag) {
    // The last changes were meant for the stored settings: store them.
    if (!StorePending(st)) return;
  } else if (group == kCommitGroup) {
    uint64_t limits = MsrValue(params_.ratioMsr);
    for (uint32_t j = 0; j < kCoreGroups; ++j) {
      if (params_.hwPending[j] == 0) continue;
      limits = (limits & ~(0xFFull << (8 * j))) | uint64_t{params_.hwPending[j]} << (8 * j);
    }
    WriteMsr(params_.ratioMsr, limits);
    if (params_.kind == CoreKind::kPCore && !CommitCoreVf(st)) return;
  } else if (group < kCoreGroups) {
    params_.hwPending[group] = ratio;
  } else {
    st->status = kStatusFailed;
  }
  SwPatchFlag = 0;
}

// Stores each pending group ratio through its mirror. The first variable
// request that fails ends the commit with status 0.
bool C_TURBO_RATIO_ITEM::StorePending(ItemStatus* st) {
  for (uint32_t j = 0; j < kCoreGroups; ++j) {
    if (params_.varPending[j] == 0) continue;
    st->value = params_.varPending[j];
    st->operation = ITEM_OPERATION_STORE;
    st->status = ForwardSetItem(params_.groupMirrors[j], st);
    if (st->status == kStatusFailed) return false;
  }
  return true;
}

// The cores' overclocking ratio follows the largest pending P-core ratio.
bool C_TURBO_RATIO_ITEM::CommitCoreVf(ItemStatus* st) {
  uint8_t largest = 0;
  // The clamp keeps the scan inside the pending array whatever count the selector published.
  const uint32_t groups = PCoreGroupCount < kCoreGroups ? PCoreGroupCount : kCoreGroups;
  for (uint32_t j = 0; j < groups; ++j)
    if (params_.hwPending[j] > largest) largest = params_.hwPending[j];
  // Without full unlocking the mailbox record is left alone and the commit counts as successful.
  if (!ProcessorFullyUnlocked()) return true;
  if (SetMaxOcRatio("C_TURBO_RATIO_ITEM::SetItem", kDomainCores, largest, true)) return true;
  st->status = kStatusFailed;
  return false;
}

void C_TURBO_RATIO_ITEM::StoredPath(ItemStatus* st, uint8_t group, uint8_t ratio) {
  if (group == kCommitGroup) {
    if (!StorePending(st)) return;
    int32_t mode = 0;
    if (ReadItemValue(params_.modeMirror, &mode) == kStatusFailed ||
        SetItemValue(params_.modeMirror, 2, ITEM_OPERATION_STORE) == kStatusFailed) {
      st->status = kStatusFailed;
      return;
    }
  } else if (group < kCoreGroups) {
    params_.varPending[group] = ratio;
  } else {
    st->status = kStatusFailed;
  }
  SwPatchFlag = 1;
}

// --- cache (ring) ratio ---

C_RING_RATIO_ITEM::C_RING_RATIO_ITEM(const ItemInfo* info) : C_ITEM(info) {
  Trace("C_RING_RATIO_ITEM::Constructor Start...\n");
  OcCapabilities caps = {};
  caps.Domain = kDomainRing;
  uint32_t code = 0;
  // The answer is not tested separately: the record starts zeroed, so if the query leaves it
  // untouched, RatioUnlocked reads 0 and the item is marked internal.
  QueryOcCapabilities(&caps, &code);
  if (caps.RatioUnlocked == 0) {
    info_.flags |= kFlagInternal;
    return;
  }
  info_.minimum = 8;
  const uint32_t maximum = ProcessorFullyUnlocked()
                               ? caps.MaxRatio
                               : static_cast<uint32_t>(MsrValue(kMsrRingRatioLimit) & kRingMaxMask);
  // Indexes start at ratio 8, so a maximum of 50 gives 43 of them, 0 to 42.
  info_.count = static_cast<int32_t>(maximum) - 8 + 1;
  Trace("C_RING_RATIO_ITEM::Constructor End...\n");
}

void C_RING_RATIO_ITEM::GetItem(ItemStatus* st) {
  st->value = static_cast<int32_t>(MsrValue(kMsrRingRatioLimit) & kRingMaxMask) -
              static_cast<int32_t>(info_.minimum);
  st->status = kStatusDone;
}

void C_RING_RATIO_ITEM::SetItem(ItemStatus* st) {
  uint8_t ratio = 0;
  // Both ring fields are seven bits wide.
  if (!RatioOf(st->value, info_.minimum, kMaxRingRatio, &ratio)) {
    st->status = kStatusFailed;
    return;
  }
  uint64_t limit = MsrValue(kMsrRingRatioLimit);
  // Maximum and minimum are both cleared and given the same ratio, which pins the ring to it; the
  // other bits are kept. Ratio 40 is 0x28 and gives 0x2828 in the low bits.
  limit &= ~(kRingMaxMask | kRingMaxMask << kRingMinShift);
  limit |= uint64_t{ratio} | uint64_t{ratio} << kRingMinShift;
  WriteMsr(kMsrRingRatioLimit, limit);
  // The register is already written at this point, so a refused mailbox request reports failure
  // without undoing the new limit.
  st->status = SetMaxOcRatio("C_RING_RATIO_ITEM::SetItem", kDomainRing, ratio, false)
                   ? kStatusDone
                   : kStatusFailed;
}

// --- integrated-graphics ratio ---

GT_RATIO_ITEM::GT_RATIO_ITEM(const ItemInfo* info) : C_ITEM(info) {
  Trace("GT_RATIO_ITEM::Constructor Start...\n");
  ProbeIgdEnabled(&IgdEnabled);
  uint16_t vendor = 0;
  ReadIgdVendorId(&vendor);
  if (vendor != kIntelVendorId) {
    info_.flags |= kFlagInternal;
    return;
  }
  uint8_t maxRatio = 0;
  ReadPhys8(kGraphicsMaxRatio, &maxRatio);
  info_.defaultValue = int32_t{maxRatio} - 1;
  OcCapabilities caps = {};
  caps.Domain = kDomainGraphics;
  uint32_t code = 0;
  QueryOcCapabilities(&caps, &code);
  if (caps.RatioUnlocked == 0)
    info_.flags |= kFlagHostInfo;
  else
    info_.count = caps.MaxRatio;
  Trace("GT_RATIO_ITEM::Constructor End...\n");
}

void GT_RATIO_ITEM::GetItem(ItemStatus* st) {
  VfSettings vf = VfRecord(kDomainGraphics);
  if (!ReadVf("GT_RATIO_ITEM::GetItem", &vf)) {
    st->status = kStatusFailed;
    return;
  }
  uint8_t ratio = vf.MaxOcRatio;
  // Zero means that no overclocking ratio is set. The limit register is asked next and, if it
  // holds 0xFF, the maximum-ratio register. With 0, 0xFF and 30 in turn, the host sees index 29.
  if (ratio == 0) {
    // An unreadable limit is a failed read, not a ratio.
    if (ReadPhys8(kGraphicsRatioLimit, &ratio) != 0 ||
        (ratio == 0xFF && ReadPhys8(kGraphicsMaxRatio, &ratio) != 0)) {
      st->status = kStatusFailed;
      return;
    }
  }
  Trace("[GT_RATIO_ITEM::GetItem]pStatus->value = %d \n", ratio);
  st->value = int32_t{ratio} - 1;
  st->status = kStatusDone;
}

void GT_RATIO_ITEM::SetItem(ItemStatus* st) {
  uint8_t ratio = 0;
  // The ratio is one byte of the V/F record and of the limit register.
  if (!RatioOf(st->value, 1, 0xFF, &ratio) ||
      !SetMaxOcRatio("GT_RATIO_ITEM::SetItem", kDomainGraphics, ratio, false)) {
    st->status = kStatusFailed;
    return;
  }
  // A failed limit write does not stop the stored copy from being attempted; both results are
  // combined in the final status.
  const bool limitWritten = WritePhys8(kGraphicsRatioLimit, ratio) == 0;
  st->operation |= ITEM_OPERATION_APPLY;
  // The stored item takes the ratio itself, so the index is swapped out for the forwarded call and
  // restored by the subtraction after it.
  st->value = ratio;
  const bool stored = ForwardSetItem(kStoredGraphicsRatioId, st) != kStatusFailed;
  st->value = st->value - 1;
  Trace("[GT_RATIO_ITEM::SetItem]pStatus->value = %X \n", st->value);
  st->status = limitWritten && stored ? kStatusDone : kStatusFailed;
}

// --- AVX ratio offset ---

namespace {

uint32_t ReadAvxWord(uint32_t* word) {
  *word = 0;
  // Two things can fail, the transfer and the command. The result is kMailboxOk on success,
  // otherwise the transfer status if that is bad, or else the command's code.
  uint32_t code = 0;
  const uint32_t status = MailboxReceive(MailboxCommandWord(kMailboxAvxOffset), word, &code);
  return MailboxSucceeded(status, code) ? kMailboxOk : (status != kMailboxOk ? status : code);
}

}  // namespace

C_AVX_OFFSET_ITEM::C_AVX_OFFSET_ITEM(const ItemInfo* info) : C_ITEM(info) {
  uint32_t word = 0;
  // The offset in force at construction becomes the default; if it cannot be read, the table's
  // default stays.
  if (ReadAvxWord(&word) == kMailboxOk)
    info_.defaultValue = static_cast<int32_t>((word >> kAvxShift) & kAvxMask);
}

void C_AVX_OFFSET_ITEM::GetItem(ItemStatus* st) {
  Trace("C_AVX_OFFSET_ITEM::GetItem\n");
  uint32_t word = 0;
  if (ReadAvxWord(&word) != kMailboxOk) {
    st->status = kStatusFailed;
    return;
  }
  st->value = static_cast<int32_t>((word >> kAvxShift) & kAvxMask);
  st->status = kStatusDone;
}

void C_AVX_OFFSET_ITEM::SetItem(ItemStatus* st) {
  Trace("C_AVX_OFFSET_ITEM::SetItem\n");
  // The offset field is five bits wide.
  if (st->value < 0 || st->value > static_cast<int32_t>(kAvxMask)) {
    st->status = kStatusFailed;
    return;
  }
  uint32_t word = 0;
  if (ReadAvxWord(&word) != kMailboxOk) {
    st->status = kStatusFailed;
    return;
  }
  // The rest of the word is sent back as it was read, which is why a failed read must end the call
  // earlier. Offset 3 clears the bits of 0x3E0 and sets 0x60.
  word = (word & ~(kAvxMask << kAvxShift)) | static_cast<uint32_t>(st->value) << kAvxShift;
  uint32_t code = 0;
  const uint32_t status = MailboxSend(MailboxCommandWord(kMailboxAvxOffset), word, &code);
  st->status = MailboxSucceeded(status, code) ? kStatusDone : kStatusFailed;
}

}  // namespace vexa
