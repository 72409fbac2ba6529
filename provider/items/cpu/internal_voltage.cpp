#include "items/cpu/internal_voltage.h"

#include "bus/mailbox.h"
#include "framework/item_calls.h"
#include "hwaccess/primitives.h"
#include "hwaccess/trace.h"
#include "items/cpu/cpu_ids.h"

namespace vexa {

namespace {

// Values travel as indices in 1 mV steps above a minimum. For the cores domain, offsets run from
// -999 to -999 + 1998 = 999 mV, and targets end at 250 + 1670 = 1920 mV.
struct VoltageDomain {
  uint32_t id;
  uint8_t domain;
  int32_t offsetMinimumMv;  // offset index 0
  int32_t offsetCount;
  int32_t targetMinimumMv;  // target index 0 means no target
  // An index like the value itself, not millivolts: 750 above a minimum of 250 and 300 above a
  // minimum of 700 both mean 1000 mV.
  int32_t targetDefault;
  int32_t targetCount;
  // Acts in the constructor alone, where it can flag the item internal; reads and writes do not
  // test it.
  bool needsECores;
  const char* pairTrace;
};

constexpr const char* kPairTrace = "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n";
constexpr const char* kSystemAgentPairTrace = "*ptr  : 0x%X, *(ptr + 1) : 0x%X\n";

// clang-format off
constexpr VoltageDomain kVoltageDomains[] = {
    //  id          domain              offset mV  count  target mV  dflt  count  E-cores  pair trace
    {0x030D0012, kDomainCores,       -999,      1999,  250,       750,  1671,  false,   kPairTrace},
    {0x030D0022, kDomainSystemAgent, 0,         1000,  700,       300,  901,   false,   kSystemAgentPairTrace},
    {0x030D0026, kDomainL2,          -999,      1999,  250,       750,  1671,  true,    kPairTrace},
    {0x030D0028, kDomainRing,        -999,      1999,  250,       750,  1671,  false,   kPairTrace},
};
// clang-format on

const VoltageDomain* DomainOf(uint32_t id) {
  for (const VoltageDomain& d : kVoltageDomains)
    if (d.id == id) return &d;
  return nullptr;
}

// Needed because the public get and set methods take a domain number, not an item id. A number
// outside the table gives nullptr, which the callers turn into a failed status.
const VoltageDomain* DomainNumbered(uint8_t domain) {
  for (const VoltageDomain& d : kVoltageDomains)
    if (d.domain == domain) return &d;
  return nullptr;
}

SubItemInfo SubItem(uint32_t key, int32_t dflt, int32_t minimum, int32_t count) {
  // The cast keeps the two's complement bits of a negative minimum: -999 is 0xFFFFFC19 before the
  // mask is applied.
  return {key, 0, kFlagHardware, dflt, static_cast<uint32_t>(minimum) & kMinimumMask, 1, count};
}

int32_t OffsetIndex(const VoltageDomain& d, int16_t offsetMv) {
  return offsetMv - d.offsetMinimumMv;
}
// A target at or below the minimum becomes index 0, "no target". For the cores domain 1000 mV
// gives 750, and 250 mV gives 0.
int32_t TargetIndex(const VoltageDomain& d, uint16_t targetMv) {
  return targetMv > d.targetMinimumMv ? targetMv - d.targetMinimumMv : 0;
}
// The index comes from the caller's buffer, so the addition wraps rather than overflow a signed
// integer, which would be undefined. For the cores domain index 949 gives -50 mV.
int16_t OffsetMv(const VoltageDomain& d, int32_t index) {
  return static_cast<int16_t>(WrappingAdd(index, d.offsetMinimumMv));
}
uint16_t TargetMv(const VoltageDomain& d, int32_t index) {
  return static_cast<uint16_t>(index == 0 ? 0 : WrappingAdd(index, d.targetMinimumMv));
}

uint32_t Word(const uint8_t* bytes, uint32_t index) {
  uint32_t w = 0;
  CopyBytes(&w, bytes + 4 * index, 4);
  return w;
}

void TraceVf(const char* prefixMode, const char* prefixTarget, const char* prefixRatio,
             const char* prefixOffset, const VfSettings& vf) {
  Trace(prefixMode, vf.VoltageTargetMode);
  Trace(prefixTarget, vf.VoltageTarget);
  Trace(prefixRatio, vf.MaxOcRatio);
  Trace(prefixOffset, vf.VoltageOffset);
}

}  // namespace

C_GROUP3_CPU_INTERNAL_VOLTAGE::C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemInfo* info)
    : C_ITEM(info), block_{} {
  const VoltageDomain* d = DomainOf(info_.id);
  if (d == nullptr) return;
  if (d->needsECores) {
    // Starts at 0, so if the read leaves it untouched the item is flagged internal, just as when
    // there are no E-core groups.
    int32_t groups = 0;
    ReadItemValue(kECoreGroupCountId, &groups);
    if (groups == 0) info_.flags |= kFlagInternal;
  }
  block_.offset = SubItem(kVoltageKeyOffset, 0, d->offsetMinimumMv, d->offsetCount);
  block_.target = SubItem(kVoltageKeyTarget, d->targetDefault, d->targetMinimumMv, d->targetCount);
  block_.mode = SubItem(kVoltageKeyMode, 0, 0, 2);
  block_.end = kSubItemEnd;
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem(ItemStatus* st) {
  const VoltageDomain* d = DomainOf(info_.id);
  if (d == nullptr) {
    st->status = kStatusFailed;
    return;
  }
  GetInternalVoltage(st, d->domain);
  Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x%08X\n", info_.id);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem(ItemStatus* st) {
  const VoltageDomain* d = DomainOf(info_.id);
  if (d == nullptr) {
    st->status = kStatusFailed;
    return;
  }
  SetInternalVoltage(st, d->domain);
  Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x%08X\n", info_.id);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage(ItemStatus* st, uint8_t domain) {
  Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage\n");
  const VoltageDomain* d = DomainNumbered(domain);
  // A buffer the host did not give cannot be written.
  if (d == nullptr || (st->buffer == nullptr && st->bufferSize != 0)) {
    st->status = kStatusFailed;
    return;
  }
  VfSettings vf = {};
  vf.Domain = domain;
  uint32_t code = 0;
  if (!MailboxSucceeded(ReadVfSettings(&vf, &code), code)) {
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", code);
    st->status = kStatusFailed;
    return;
  }
  // block_ is refreshed before the buffer size is tested, so it follows the hardware even when
  // nothing can be copied out.
  block_.offset.value = OffsetIndex(*d, vf.VoltageOffset);
  block_.target.value = TargetIndex(*d, vf.VoltageTarget);
  block_.mode.value = vf.VoltageTargetMode;
  // A null buffer with size 0 passes the check above and ends here as too small; bufferSize is
  // then left unchanged.
  if (st->bufferSize < sizeof(block_)) {
    st->status = kStatusBufferTooSmall;
  } else {
    CopyBytes(st->buffer, &block_, sizeof(block_));
    st->bufferSize = sizeof(block_);
    st->status = kStatusDone;
  }
  TraceVf("CurrentVfItem.VfSettings.VoltageTargetMode  = 0x%X\n",
          "CurrentVfItem.VfSettings.VoltageTarget  = 0x%X\n",
          "CurrentVfItem.VfSettings.MaxOcRatio  = 0x%X\n",
          "CurrentVfItem.VfSettings.VoltageOffset  = 0x%X\n", vf);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage(ItemStatus* st, uint8_t domain) {
  Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage\n");
  const VoltageDomain* d = DomainNumbered(domain);
  if (d == nullptr || (st->buffer == nullptr && st->bufferSize != 0)) {
    st->status = kStatusFailed;
    return;
  }
  bool fivrFailed = false;
  FivrConfig fivr = {};
  uint32_t code = 0;
  if (!MailboxSucceeded(GetFivrConfig(&fivr, &code), code)) {
    // Without the current configuration a write would guess at bit 2.
    Trace("GetFivrConfig error!!! error code:0x%x \n", code);
    fivrFailed = true;
  } else {
    fivr.Bit3 = 0;
    if (!MailboxSucceeded(SetFivrConfig(fivr, &code), code)) {
      Trace("SetFivrConfig error!!! error code:0x%x \n", code);
      fivrFailed = true;
    }
  }

  VfSettings vf = {};
  vf.Domain = domain;
  if (!MailboxSucceeded(ReadVfSettings(&vf, &code), code)) {
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", code);
    st->status = kStatusFailed;
    return;
  }

  // (key, value) pairs up to the end marker, never past the host's buffer.
  const uint8_t* pairs = static_cast<const uint8_t*>(st->buffer);
  const uint32_t words = st->bufferSize / 4;
  for (uint32_t w = 0; w < words; w += 2) {
    const uint32_t key = Word(pairs, w);
    if (key == kSubItemEnd || w + 1 >= words) break;
    const int32_t value = static_cast<int32_t>(Word(pairs, w + 1));
    Trace(d->pairTrace, key, value);
    switch (key) {
      case kVoltageKeyOffset:
        vf.VoltageOffset = OffsetMv(*d, value);
        break;
      case kVoltageKeyTarget:
        vf.VoltageTarget = TargetMv(*d, value);
        break;
      case kVoltageKeyMode:
        vf.VoltageTargetMode = static_cast<uint8_t>(value);
        break;
      default:
        break;
    }
  }
  TraceVf("VfItem.VfSettings.VoltageTargetMode  = 0x%X\n",
          "VfItem.VfSettings.VoltageTarget  = 0x%X\n", "VfItem.VfSettings.MaxOcRatio  = 0x%X\n",
          "VfItem.VfSettings.VoltageOffset  = 0x%X\n", vf);
  // A processor that is not fully unlocked takes a target only as an
  // override.
  if (!ProcessorFullyUnlocked() && vf.VoltageTargetMode == 0) vf.VoltageTarget = 0;
  if (!MailboxSucceeded(WriteVfSettings(vf, &code), code)) {
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n", code);
    st->status = kStatusFailed;
    return;
  }
  st->status = fivrFailed ? kStatusFailed : kStatusDone;
}

}  // namespace vexa
