#include "items/cpu/rail_voltage.h"

#include "bus/pch_gpio.h"
#include "bus/smbus.h"
#include "hwaccess/primitives.h"
#include "hwaccess/trace.h"
#include "items/cpu/igd_state.h"

namespace vexa {

namespace {

constexpr uint8_t kVrController = 0x20;
constexpr uint8_t kMps2940 = 0x22;
constexpr uint16_t kIntelVendorId = 0x8086;

// VID 71 is 600 mV; the VID register is one byte, the excess goes to the
// offset registers.
constexpr int32_t kVidAt600mV = 71;
constexpr int32_t kVidMax = 255;

// The two descriptor forms of a VR controller rail.
constexpr uint32_t kVidMinimumMv = 600;
// The top index, 220, is 600 + 220 * 5 = 1700 mV. That is VID 71 + 220 = 291, so the register
// takes 255 and the offset registers 36.
constexpr int32_t kVidCount = 221;
constexpr uint32_t kOffsetMinimum = 0xFFFD85;  // -635 mV, 24-bit two's complement
constexpr int32_t kOffsetCount = 255;
// The middle of the 255 indices: -635 + 127 * 5 = 0 mV.
constexpr int32_t kOffsetZeroIndex = 127;
constexpr int32_t kStepMv = 5;

// MPS2940 encoding.
constexpr int32_t kMpsOverflow = 124;
// Values 0 to 124 are held as 131 to 255, which is why kMpsOverflow is the last one that fits the
// byte.
constexpr int32_t kMpsManualBase = 131;
constexpr uint16_t kMpsModeOn = 0x0001;
constexpr uint16_t kMpsModeManual = 0x8000;

using Byte = SmbusRegResult<uint8_t>;

}  // namespace

C_VRM_RAIL_VOLTAGE::C_VRM_RAIL_VOLTAGE(const ItemInfo* info, VrmRail rail)
    : C_OCMR_ITEM(info, 1, rail.offset), rail_(rail), valueReg_(rail.vidReg), itemId_(info->id) {
  // A mode register that cannot be read counts as 0.
  ModeValue1 = SmbusReadReg<uint8_t>(kVrController, rail_.modeRegs[0]).value;
  ModeValue2 = SmbusReadReg<uint8_t>(kVrController, rail_.modeRegs[1]).value;
  Trace("C_VRM_RAIL_VOLTAGE Mode Reg 0x%X = 0x%X, Mode Reg 0x%X = 0x%X\n",
        uint32_t{rail_.modeRegs[0]}, uint32_t{ModeValue1}, uint32_t{rail_.modeRegs[1]},
        uint32_t{ModeValue2});

  ProbeIgdEnabled(&IgdEnabled);
  uint16_t vendor = 0;
  ReadIgdVendorId(&vendor);
  if (vendor != kIntelVendorId && rail_.graphics) {
    info_.flags |= kFlagInternal;
    return;
  }
  if (VidMode()) {
    info_.minimum = kVidMinimumMv;
    info_.step = kStepMv;
    info_.count = kVidCount;
    info_.defaultValue = 0;
  } else {
    info_.minimum = kOffsetMinimum;
    info_.step = kStepMv;
    info_.count = kOffsetCount;
    info_.defaultValue = kOffsetZeroIndex;
    valueReg_ = rail_.offsetRegs.regs[0];
  }
  zeroIndex_ = static_cast<uint32_t>(info_.defaultValue);
}

void C_VRM_RAIL_VOLTAGE::GetItem(ItemStatus* st) {
  const Byte reg = SmbusReadReg<uint8_t>(kVrController, valueReg_);
  const uint8_t b = reg.value;
  bool read = reg.ok();
  // What could not be read stays 0, in the trace too.
  int32_t value = 0;
  if (read && VidMode()) {
    value = static_cast<int32_t>(zeroIndex_) + b - kVidAt600mV;
    if (ModeValue2 & kOffsetUsed) {
      const Byte excess = SmbusReadReg<uint8_t>(kVrController, rail_.offsetRegs.regs[0]);
      read = excess.ok();
      value = read ? value + excess.value : 0;
    }
  } else if (read) {
    value = b < 0x80 ? b + 127 : (b > 0x80 ? b - 129 : 127);
  }
  Trace("C_VRM_RAIL_VOLTAGE::GetItem Id = 0x%X, ModeValue1 = 0x%X, Data = 0x%X, value = %d\n",
        itemId_, uint32_t{ModeValue1}, uint32_t{b}, value);
  if (!read) {
    st->status = kStatusFailed;
    return;
  }
  st->value = value;
  st->status = kStatusDone;
}

bool C_VRM_RAIL_VOLTAGE::WriteOffsets(uint8_t byte) {
  for (uint8_t i = 0; i < rail_.offsetRegs.count; ++i)
    if (!SmbusWriteReg<uint8_t>(kVrController, rail_.offsetRegs.regs[i], byte).ok()) return false;
  return true;
}

// The mode bytes read at construction stay as they were, except the offset bit
// of the second: GetItem adds the excess in the offset register only while the
// regulator uses it.
bool C_VRM_RAIL_VOLTAGE::SetOffsetUsed(bool used) {
  const auto keep = static_cast<uint8_t>(~kOffsetUsed);
  const uint8_t bit = used ? kOffsetUsed : 0;
  if (!SmbusMergeReg<uint8_t>(kVrController, rail_.modeRegs[1], keep, bit).ok()) return false;
  ModeValue2 = static_cast<uint8_t>((ModeValue2 & keep) | bit);
  return true;
}

bool C_VRM_RAIL_VOLTAGE::SetVid(int32_t value) {
  int64_t vid = int64_t{kVidAt600mV} + value - zeroIndex_;
  const int64_t excess = vid > kVidMax ? vid - kVidMax : 0;
  // A VID below 0, or an excess the offset registers cannot hold, is refused.
  if (vid < 0 || excess > 0xFF) return false;
  if (!SmbusMergeReg<uint8_t>(kVrController, rail_.modeRegs[0], 0xFF, kVidUsed).ok()) return false;
  if (!SetOffsetUsed(false)) return false;
  if (excess > 0) {
    if (!WriteOffsets(static_cast<uint8_t>(excess))) return false;
    if (!SetOffsetUsed(true)) return false;
    vid = kVidMax;
  }
  Trace("C_VRM_RAIL_VOLTAGE::SetItem value = %d, VID = 0x%X\n", value, static_cast<uint32_t>(vid));
  return SmbusWriteReg<uint8_t>(kVrController, valueReg_, static_cast<uint8_t>(vid)).ok();
}

bool C_VRM_RAIL_VOLTAGE::SetOffset(int32_t value) {
  const int64_t steps = int64_t{value} - kOffsetZeroIndex;
  if (steps < -128 || steps > 127) return false;
  const auto byte = static_cast<uint8_t>(steps & 0xFF);
  if (!SmbusMergeReg<uint8_t>(kVrController, rail_.modeRegs[0], static_cast<uint8_t>(~kVidUsed), 0)
           .ok())
    return false;
  if (!SetOffsetUsed(true)) return false;
  Trace("C_VRM_RAIL_VOLTAGE::SetItem value = %d, Offset = 0x%X\n", value, uint32_t{byte});
  return WriteOffsets(byte);
}

void C_VRM_RAIL_VOLTAGE::SetItem(ItemStatus* st) {
  if (st->operation & ITEM_OPERATION_APPLY) {
    // The mode chosen at construction stays in force.
    const bool done = VidMode() ? SetVid(st->value) : SetOffset(st->value);
    if (!done) {
      st->status = kStatusFailed;
      return;
    }
  }
  st->status = kStatusDone;
}

C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ItemInfo* info, MiscRail rail)
    : C_OCMR_ITEM(info, 2, rail.offset), rail_(rail), zeroIndex_(info->defaultValue) {}

void C_MISC_VOLTAGE::GetItem(ItemStatus* st) {
  Trace("C_MISC_VOLTAGE::GetItem Start...\n");
  const Byte reg = SmbusReadReg<uint8_t>(rail_.device >> 1, rail_.reg);
  const uint8_t b = reg.value;
  if (!reg.ok()) {
    st->status = kStatusFailed;
    Trace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", 0u);
    return;
  }
  if (b == 0) {
    st->value = zeroIndex_;
  } else if (b & 0x80) {
    st->value = zeroIndex_ - (b & 0x7F);
  } else {
    st->value = zeroIndex_ + b;
  }
  st->status = kStatusDone;
  Trace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", st->value);
}

void C_MISC_VOLTAGE::SetItem(ItemStatus* st) {
  Trace("C_MISC_VOLTAGE::SetItem Start...\n");
  const int64_t steps = int64_t{st->value} - zeroIndex_;
  // The register holds at most 0x7F steps either way.
  const bool fits = steps >= -0x7F && steps <= 0x7F;
  if ((st->operation & ITEM_OPERATION_APPLY) && !fits) {
    st->status = kStatusFailed;
    return;
  }
  if ((st->operation & ITEM_OPERATION_STORE) && !Store(WrappingAdd(st->value, 1))) {
    st->status = kStatusFailed;
    return;
  }
  if (st->operation & ITEM_OPERATION_APPLY) {
    const auto byte = static_cast<uint8_t>(steps >= 0 ? steps : (-steps | 0x80));
    const bool written = SmbusWriteReg<uint8_t>(rail_.device >> 1, rail_.reg, byte).ok();
    Trace("C_MISC_VOLTAGE::SetItem nVolIndex = %x\n", uint32_t{byte});
    if (!written) {
      st->status = kStatusFailed;
      return;
    }
  }
  st->status = kStatusDone;
}

C_MPS2940_VOLTAGE::C_MPS2940_VOLTAGE(const ItemInfo* info, Mps2940Rail rail)
    : C_OCMR_ITEM(info, 2, rail.offset), rail_(rail) {}

void C_MPS2940_VOLTAGE::GetItem(ItemStatus* st) {
  // A failed read stops the reads; what could not be read stays 0, in the
  // traces too.
  const SmbusRegResult<uint16_t> modeWord = SmbusReadReg<uint16_t>(kMps2940, rail_.modeReg);
  bool read = modeWord.ok();
  const uint32_t mode = modeWord.value;
  Trace("MPS2940 VCCIN GetItem ModeValue  : 0x%x\n", mode);
  Trace("MPS2940 VCCIN GetItem bOverflow  : 0x%x ManualDef  : 0x%x\n", kMpsOverflow,
        kMpsManualBase);
  uint8_t vccin = 0;
  if (read) {
    const Byte reg = SmbusReadReg<uint8_t>(kMps2940, rail_.vccinReg);
    vccin = reg.value;
    read = reg.ok();
  }
  int32_t value = 0;
  if (read && (mode & kMpsModeOn)) {
    const int32_t manual = (vccin - kMpsManualBase) & 0xFF;
    if ((mode & kMpsModeManual) != 0) {
      value = manual;
    } else {
      const Byte offset = SmbusReadReg<uint8_t>(kMps2940, rail_.offsetReg);
      read = offset.ok();
      if (read) value = offset.value < 0x80 ? offset.value + kMpsOverflow : manual;
    }
  }
  Trace("MPS2940 VCCIN VOLTAGE::GetItem dOutValue VCCIN: 0x%x\n", value);
  if (!read) {
    st->status = kStatusFailed;
    return;
  }
  st->value = value;
  st->status = kStatusDone;
}

bool C_MPS2940_VOLTAGE::MergeWord(uint8_t reg, uint16_t keep, uint16_t bits) {
  return SmbusMergeReg<uint16_t>(kMps2940, reg, keep, bits).ok();
}

void C_MPS2940_VOLTAGE::SetItem(ItemStatus* st) {
  const int32_t value = st->value;
  Trace("C_MPS2940_VOLTAGE::SetItem dCurrentIndex  : 0x%x\n", value);
  if ((st->operation & ITEM_OPERATION_APPLY) == 0) {
    st->status = kStatusDone;
    return;
  }
  bool done = false;
  if (value > kMpsOverflow) {
    const int32_t offset = value - kMpsOverflow;
    if (offset <= 0xFF) {
      Trace("bVccinoffsetData  : 0x%x\n", offset);
      done = MergeWord(rail_.offsetReg, 0xFF00, static_cast<uint16_t>(offset)) &&
             MergeWord(rail_.vccinReg, 0xFF00, 0x00FF) &&
             MergeWord(rail_.modeReg, 0x7FFF, kMpsModeOn);
    }
  } else if (value >= 0) {
    done = MergeWord(rail_.offsetReg, 0xFF00, 0);
    const auto vccin = static_cast<uint16_t>(WrappingAdd(value, kMpsManualBase) & 0xFF);
    Trace("bVccinData  : 0x%x\n", uint32_t{vccin});
    done = done && MergeWord(rail_.vccinReg, 0xFF00, vccin) &&
           MergeWord(rail_.modeReg, 0xFFFF, kMpsModeOn | kMpsModeManual);
  }
  st->status = done ? kStatusDone : kStatusFailed;
}

C_GPIO_RAIL_VOLTAGE::C_GPIO_RAIL_VOLTAGE(const ItemInfo* info, GpioRail rail)
    : C_OCMR_ITEM(info, 2, rail.offset), rail_(rail) {}

void C_GPIO_RAIL_VOLTAGE::GetItem(ItemStatus* st) {
  int32_t value = 0;
  for (uint32_t bit = 0; bit < 2; ++bit) {
    bool read = false;
    if (PchGpioGetMode(rail_.pads[bit], &read) == kPadModeOutputHigh) value |= 1 << bit;
    if (!read) {
      st->status = kStatusFailed;
      return;
    }
  }
  st->value = value;
  st->status = kStatusDone;
}

void C_GPIO_RAIL_VOLTAGE::SetItem(ItemStatus* st) {
  if ((st->operation & ITEM_OPERATION_STORE) && !Store(WrappingAdd(st->value, 1))) {
    st->status = kStatusFailed;
    return;
  }
  bool done = true;
  if (st->operation & ITEM_OPERATION_APPLY) {
    for (uint32_t bit = 0; bit < 2 && done; ++bit)
      done = (st->value & (1 << bit)) != 0 ? PchGpioSetOutput(rail_.pads[bit], 1)
                                           : PchGpioSetInput(rail_.pads[bit]);
  }
  st->status = done ? kStatusDone : kStatusFailed;
}

}  // namespace vexa
