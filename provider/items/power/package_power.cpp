#include "items/power/package_power.h"

#include "bus/mailbox.h"
#include "framework/item_calls.h"
#include "hwaccess/primitives.h"
#include "hwaccess/system_api.h"
#include "hwaccess/trace.h"

namespace vexa {

namespace {

constexpr uint32_t kMsrPowerUnit = 0x606;
constexpr uint32_t kMsrPackagePowerLimit = 0x610;
constexpr uint32_t kMsrPackageEnergyStatus = 0x611;
constexpr uint32_t kMsrPackagePowerInfo = 0x614;

// Both limits are 15-bit fields in units of 1/2^PU watt; the enable bit of each sits directly
// above its field.
constexpr uint64_t kLimitMask = 0x7FFF;  // bits 14:0 and 46:32 of MSR 0x610
constexpr uint32_t kLimit2Shift = 32;
constexpr uint64_t kLimit1Enable = 1ull << 15;
constexpr uint64_t kLimit2Enable = 1ull << 47;
constexpr uint32_t kInfoMinimumShift = 16;
constexpr uint32_t kInfoMaximumShift = 32;
constexpr uint32_t kNoMaximum = 0x7FFF;

constexpr uint32_t kFirstSampleMs = 1000;
constexpr int32_t kPowerSavingCtdp = 0;
constexpr int32_t kPowerSavingOptimised = 1;

// The value of an internal item by id. The read's result is not checked, so a read that leaves the
// value alone counts as 0, which callers take as "not set".
int32_t Mirror(uint32_t id) {
  int32_t value = 0;
  ReadItemValue(id, &value);
  return value;
}

// 2^PU as an 8-bit value: 0 for PU 0 and for PU 8 and above.
uint32_t PowerScale(uint32_t pu) {
  // An exponent of 3 gives 8 units a watt. Callers have to check for 0 before they divide by the
  // result.
  return (pu == 0 || pu >= 8) ? 0 : 1u << pu;
}
// 2^EU as a 16-bit value: 0 for EU 0 and for EU 16 and above.
uint32_t EnergyScale(uint32_t eu) {
  // An exponent of 14 gives 16384 units a joule; 0 tells the caller that no energy can be worked
  // out.
  return (eu == 0 || eu >= 16) ? 0 : 1u << eu;
}

// Bits 3:0 of the unit register.
uint32_t PowerUnitExponent() {
  return static_cast<uint32_t>(MsrValue(kMsrPowerUnit)) & 0xF;
}
// Bits 12:8 of the unit register.
uint32_t EnergyUnitExponent() {
  return static_cast<uint32_t>(MsrValue(kMsrPowerUnit) >> 8) & 0x1F;
}

}  // namespace

void GetPackagePowerLimits(uint32_t* limit1, uint32_t* limit2) {
  const uint32_t pu = PowerUnitExponent();
  const uint32_t scale = PowerScale(pu);
  Trace("PowerUnit1:%d", pu);
  Trace("PowerUnit2:%d", scale);
  // Both limits read as 0 W here, and the divisions below never see a zero divisor.
  if (scale == 0) {
    *limit1 = 0;
    *limit2 = 0;
    return;
  }
  const uint64_t limits = MsrValue(kMsrPackagePowerLimit);
  const uint32_t raw1 = static_cast<uint32_t>(limits & kLimitMask);
  // Limit 2 is the same field 32 bits higher. The division drops fractions of a watt: with 8 units
  // a watt, raw 1000 and raw 1007 both give 125.
  const uint32_t raw2 = static_cast<uint32_t>((limits >> kLimit2Shift) & kLimitMask);
  *limit1 = raw1 / scale;
  *limit2 = raw2 / scale;
  Trace("PowerLimitInteger1:%d", raw1);
  Trace("PowerLimitInteger2:%d", *limit1);
  Trace("PowerLimitInteger3:%d", raw2);
  Trace("PowerLimitInteger4:%d", *limit2);
}

LimitWrite SetPackagePowerLimits(uint32_t limit1, uint32_t limit2) {
  const uint64_t info = MsrValue(kMsrPackagePowerInfo);
  const uint32_t minimum = static_cast<uint32_t>((info >> kInfoMinimumShift) & kLimitMask);
  uint32_t maximum = static_cast<uint32_t>((info >> kInfoMaximumShift) & kLimitMask);
  // A maximum of 0 means that none is reported, so only the width of the field bounds the limit;
  // clamping to 0 would cut every limit down.
  if (maximum == 0) maximum = kNoMaximum;
  const uint32_t pu = PowerUnitExponent();
  if (pu == 0) return LimitWrite::kNoPowerUnit;
  const uint32_t scale = PowerScale(pu);
  uint64_t limits = MsrValue(kMsrPackagePowerLimit);
  // A limit whose units do not fit 16 bits would wrap to a small one.
  const uint64_t wide1 = uint64_t{scale} * limit1;
  const uint64_t wide2 = uint64_t{scale} * limit2;
  // Checked before anything is written, so a refusal leaves both limits as they were. At 32 units
  // a watt, 2048 W makes 65536 units and is refused, while 2047 W makes 65504, passes and is
  // clamped to the maximum below.
  if (wide1 > 0xFFFF || wide2 > 0xFFFF) return LimitWrite::kRefused;
  uint32_t units1 = static_cast<uint32_t>(wide1);
  uint32_t units2 = static_cast<uint32_t>(wide2);
  if (units1 < minimum)
    units1 = minimum;
  else if (units1 > maximum)
    units1 = maximum;
  // The maximum is at most 0x7FFF, so units cut down to it fit the 15-bit field.
  if (units2 > maximum) units2 = maximum;
  if (units2 < minimum) units2 = minimum;
  // Only the two limits and their enable bits are replaced; the rest of the register, such as the
  // time windows, is written back as it was read.
  limits &= ~(kLimitMask | kLimit1Enable | kLimitMask << kLimit2Shift | kLimit2Enable);
  // The second limit is widened to 64 bits before the shift, since shifting a 32-bit value by 32
  // is undefined. 125 W at 8 units a watt puts 1000 into the field.
  limits |= (units1 & kLimitMask) | kLimit1Enable | uint64_t{units2 & kLimitMask} << kLimit2Shift |
            kLimit2Enable;
  WriteMsr(kMsrPackagePowerLimit, limits);
  return LimitWrite::kWritten;
}

// Runs for each object of the class, whichever id it has, so the steps up to the limit write must
// bear repeating. Only the range set at the end depends on the id.
C_PPT_ITEM::C_PPT_ITEM(const ItemInfo* info) : C_ITEM(info) {
  CtdpPowerLimit1 = static_cast<uint32_t>(Mirror(kCtdpPowerLimit1Id));
  CtdpPowerLimit2 = static_cast<uint32_t>(Mirror(kCtdpPowerLimit2Id));
  Trace("CtdpPowerLimit1:%d", CtdpPowerLimit1);
  Trace("CtdpPowerLimit2:%d", CtdpPowerLimit2);
  const int32_t generation = Mirror(kCpuGenerationId);
  const int32_t cores = Mirror(kSupportedCoresId);
  const int32_t atoms = Mirror(kSupportedAtomCoresId);
  Trace("CpuGeneration:%d", generation);
  Trace("NumberOfSupportedCores:%d", cores);
  Trace("NumberOfSupportedAtomCores:%d", atoms);
  GetCtdpOptimizeValue(static_cast<uint32_t>(generation), static_cast<uint8_t>(cores),
                       static_cast<uint8_t>(atoms), &CtdpOptimizeValue);
  Trace("GetCtdpOptimizeValue:%d", CtdpOptimizeValue);
  PowerSavingMode = static_cast<uint8_t>(Mirror(kPowerSavingModeId));
  Trace("PowerSavingMode:%d", PowerSavingMode);
  // Limits the user stored take over from the optimised mode.
  if (Mirror(kStoredLimit1Id) != 0 || Mirror(kStoredLimit2Id) != 0) {
    // Has to come before the optimised check below, which would otherwise overwrite the limits in
    // force with the optimised value. The mirror is stored too, so that objects constructed later
    // read the same mode.
    PowerSavingMode = kPowerSavingCtdp;
    SetItemValue(kPowerSavingModeId, kPowerSavingCtdp, ITEM_OPERATION_STORE);
  }
  // Without an optimised value there is no limit to apply.
  if (PowerSavingMode == kPowerSavingOptimised && CtdpOptimizeValue != 0)
    SetPackagePowerLimits(CtdpOptimizeValue, CtdpOptimizeValue);
  if (info_.id == kPptLimitId) {
    info_.minimum = 0;
    info_.step = 1;
    info_.count = 0xFFF / info_.step + 1;
  } else if (info_.id == kPptValueId) {
    info_.minimum = 0xFF000000;
    info_.step = 100;
    info_.count = 4095000 / info_.step + 1;
  }
}

int32_t C_PPT_ITEM::MeasuredPower() {
  uint32_t dt = 0;
  uint64_t delta = 0;
  if (PrevData != 0 && PrevCount != 0) {
    const uint64_t energy = MsrValue(kMsrPackageEnergyStatus);
    const uint32_t now = GetTickCount();
    dt = now - PrevCount;
    Trace("PrevData:%d", static_cast<uint32_t>(PrevData));
    Trace("PrevCount:%d", PrevCount);
    Trace("Data:%d", static_cast<uint32_t>(energy));
    Trace("TickCount:%d", now);
    Trace("DelayTime:%d", dt);
    if (dt == 0) return LastPptValue;
    delta = (energy - PrevData) & 0xFFFFFFFFu;
    Trace("EnergyInterval:%d", static_cast<uint32_t>(delta));
    PrevCount = now;
    PrevData = energy;
  } else {
    dt = kFirstSampleMs;
    const uint64_t first = MsrValue(kMsrPackageEnergyStatus);
    Sleep(kFirstSampleMs);
    const uint64_t second = MsrValue(kMsrPackageEnergyStatus);
    PrevCount = GetTickCount();
    PrevData = second;
    delta = (second - first) & 0xFFFFFFFFu;
    Trace("MsrValue1:%d", static_cast<uint32_t>(first));
    Trace("MsrValue2:%d", static_cast<uint32_t>(second));
    Trace("EnergyInterval:%d", static_cast<uint32_t>(delta));
  }
  const uint32_t scale = EnergyScale(EnergyUnitExponent());
  if (scale == 0) return 0;
  Trace("PowerUnit:%d", scale);
  const uint64_t tenths = delta * 10;
  const uint64_t joulesTenths = tenths / scale;
  Trace("EnergyInterval2:%d", static_cast<uint32_t>(tenths));
  Trace("EnergyInterval3:%d", static_cast<uint32_t>(joulesTenths));
  const int32_t value = static_cast<int32_t>(joulesTenths * 1000 / dt);
  Trace("Get item PPT Value[W]:%d", value);
  LastPptValue = value;
  return value;
}

// False when a stored limit could not be read.
bool C_PPT_ITEM::LimitsMatchMode(int32_t* match) {
  uint32_t p1 = 0;
  uint32_t p2 = 0;
  GetPackagePowerLimits(&p1, &p2);
  Trace("PP1[W]:%d", p1);
  Trace("PP2[W]:%d", p2);
  int32_t stored1 = 0;
  int32_t stored2 = 0;
  if (ReadItemValue(kStoredLimit1Id, &stored1) == kStatusFailed ||
      ReadItemValue(kStoredLimit2Id, &stored2) == kStatusFailed)
    return false;
  const bool first = p1 == CtdpOptimizeValue || (stored1 == 0 && p1 == CtdpPowerLimit1);
  const bool second = p2 == CtdpOptimizeValue || (stored2 == 0 && p2 == CtdpPowerLimit2);
  *match = first && second ? 1 : 0;
  return true;
}

void C_PPT_ITEM::GetItem(ItemStatus* st) {
  switch (info_.id) {
    case kPptCtrlId:
      st->value = PowerSavingMode;
      break;
    case kPptLimitId: {
      uint32_t p1 = 0;
      uint32_t p2 = 0;
      GetPackagePowerLimits(&p1, &p2);
      Trace("Get item PL2[W]:%d", p2);
      st->value = static_cast<int32_t>(p2);
      break;
    }
    case kPptValueId:
      st->value = MeasuredPower();
      break;
    case kPptPsFlagId:
      if (!LimitsMatchMode(&st->value)) {
        st->status = kStatusFailed;
        return;
      }
      break;
    default:
      st->value = 0;
      break;
  }
  st->status = kStatusDone;
}

void C_PPT_ITEM::SetItem(ItemStatus* st) {
  st->status = kStatusDone;
  switch (info_.id) {
    case kPptCtrlId: {
      // The mode is stored whatever the caller's operation; a mode the
      // variable did not take is not kept.
      const auto mode = static_cast<uint8_t>(st->value);
      if (SetItemValue(kPowerSavingModeId, mode, ITEM_OPERATION_STORE) == kStatusFailed) {
        st->status = kStatusFailed;
        return;
      }
      PowerSavingMode = mode;
      if (PowerSavingMode == kPowerSavingCtdp)
        st->status = SetItemValue(kPptLimitId, 0, st->operation);
      else if (PowerSavingMode == kPowerSavingOptimised && CtdpOptimizeValue != 0)
        st->status =
            SetItemValue(kPptLimitId, static_cast<int32_t>(CtdpOptimizeValue), st->operation);
      break;
    }
    case kPptLimitId: {
      LimitWrite result = LimitWrite::kRefused;
      if (st->value == 0)
        result = SetPackagePowerLimits(CtdpPowerLimit1, CtdpPowerLimit2);
      else if (st->value > 0)
        result = SetPackagePowerLimits(static_cast<uint32_t>(st->value),
                                       static_cast<uint32_t>(st->value));
      if (result == LimitWrite::kRefused) st->status = kStatusFailed;
      break;
    }
    default:
      break;
  }
}

}  // namespace vexa
