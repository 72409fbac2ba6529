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
constexpr int32_t kVidCount = 221;
constexpr uint32_t kOffsetMinimum = 0xFFFD85;  // -635 mV, 24-bit two's complement
constexpr int32_t kOffsetCount = 255;
constexpr int32_t kOffsetZeroIndex = 127;
constexpr int32_t kStepMv = 5;

// MPS2940 encoding.
constexpr int32_t kMpsOverflow = 124;
constexpr int32_t kMpsManualBase = 131;
constexpr uint16_t kMpsModeOn = 0x0001;
constexpr uint16_t kMpsModeManual = 0x8000;

// A failed read leaves the byte at 0, whatever the low bits of the result.
bool ReadReg(uint8_t device, uint8_t reg, uint8_t* out) {
  const uint32_t r = SmbusReadByte(device, reg);
  const bool ok = SmbusOk(r);
  *out = ok ? static_cast<uint8_t>(r & 0xFF) : 0;
  return ok;
}

bool WriteReg(uint8_t device, uint8_t reg, uint8_t value) {
  return SmbusOk(SmbusWriteByte(device, reg, value));
}

// Register = (read & keep) | bits; a failed read writes nothing.
bool MergeReg(uint8_t device, uint8_t reg, uint8_t keep, uint8_t bits) {
  uint8_t old = 0;
  if (!ReadReg(device, reg, &old)) return false;
  return WriteReg(device, reg, static_cast<uint8_t>((old & keep) | bits));
}

}  // namespace

C_VRM_RAIL_VOLTAGE::C_VRM_RAIL_VOLTAGE(const ItemInfo* info, VrmRail rail)
    : C_OCMR_ITEM(info, 1, rail.offset), rail_(rail), value_reg_(rail.vid_reg), item_id_(info->id) {
  ReadReg(kVrController, rail_.mode_regs[0], &ModeValue1);
  ReadReg(kVrController, rail_.mode_regs[1], &ModeValue2);
  Trace("C_VRM_RAIL_VOLTAGE Mode Reg 0x%X = 0x%X, Mode Reg 0x%X = 0x%X\n",
        uint32_t{rail_.mode_regs[0]}, uint32_t{ModeValue1}, uint32_t{rail_.mode_regs[1]},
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
    value_reg_ = rail_.offset_regs[0];
  }
  zero_index_ = static_cast<uint32_t>(info_.defaultValue);
}

void C_VRM_RAIL_VOLTAGE::GetItem(ItemStatus* st) {
  uint8_t b = 0;
  bool read = ReadReg(kVrController, value_reg_, &b);
  // What could not be read stays 0, in the trace too.
  int32_t value = 0;
  if (read && VidMode()) {
    value = static_cast<int32_t>(zero_index_) + b - kVidAt600mV;
    if (ModeValue2 & kOffsetUsed) {
      uint8_t excess = 0;
      read = ReadReg(kVrController, rail_.offset_regs[0], &excess);
      value = read ? value + excess : 0;
    }
  } else if (read) {
    value = b < 0x80 ? b + 127 : (b > 0x80 ? b - 129 : 127);
  }
  Trace("C_VRM_RAIL_VOLTAGE::GetItem Id = 0x%X, ModeValue1 = 0x%X, Data = 0x%X, value = %d\n",
        item_id_, uint32_t{ModeValue1}, uint32_t{b}, value);
  if (!read) {
    st->status = kStatusFailed;
    return;
  }
  st->value = value;
  st->status = kStatusDone;
}

bool C_VRM_RAIL_VOLTAGE::WriteOffsets(uint8_t byte) {
  for (uint8_t i = 0; i < rail_.offset_count; ++i)
    if (!WriteReg(kVrController, rail_.offset_regs[i], byte)) return false;
  return true;
}

// The mode bytes read at construction stay as they were, except the offset bit
// of the second: GetItem adds the excess in the offset register only while the
// regulator uses it.
bool C_VRM_RAIL_VOLTAGE::SetOffsetUsed(bool used) {
  const auto keep = static_cast<uint8_t>(~kOffsetUsed);
  const uint8_t bit = used ? kOffsetUsed : 0;
  if (!MergeReg(kVrController, rail_.mode_regs[1], keep, bit)) return false;
  ModeValue2 = static_cast<uint8_t>((ModeValue2 & keep) | bit);
  return true;
}

bool C_VRM_RAIL_VOLTAGE::SetVid(int32_t value) {
  int64_t vid = int64_t{kVidAt600mV} + value - zero_index_;
  const int64_t excess = vid > kVidMax ? vid - kVidMax : 0;
  // A VID below 0, or an excess the offset registers cannot hold, is refused.
  if (vid < 0 || excess > 0xFF) return false;
  if (!MergeReg(kVrController, rail_.mode_regs[0], 0xFF, kVidUsed)) return false;
  if (!SetOffsetUsed(false)) return false;
  if (excess > 0) {
    if (!WriteOffsets(static_cast<uint8_t>(excess))) return false;
    if (!SetOffsetUsed(true)) return false;
    vid = kVidMax;
  }
  Trace("C_VRM_RAIL_VOLTAGE::SetItem value = %d, VID = 0x%X\n", value, static_cast<uint32_t>(vid));
  return WriteReg(kVrController, value_reg_, static_cast<uint8_t>(vid));
}

bool C_VRM_RAIL_VOLTAGE::SetOffset(int32_t value) {
  const int64_t steps = int64_t{value} - kOffsetZeroIndex;
  if (steps < -128 || steps > 127) return false;
  const auto byte = static_cast<uint8_t>(steps & 0xFF);
  if (!MergeReg(kVrController, rail_.mode_regs[0], static_cast<uint8_t>(~kVidUsed), 0))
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
    : C_OCMR_ITEM(info, 2, rail.offset), rail_(rail), zero_index_(info->defaultValue) {}

void C_MISC_VOLTAGE::GetItem(ItemStatus* st) {
  Trace("C_MISC_VOLTAGE::GetItem Start...\n");
  uint8_t b = 0;
  if (!ReadReg(rail_.device >> 1, rail_.reg, &b)) {
    st->status = kStatusFailed;
    Trace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", 0u);
    return;
  }
  if (b == 0) {
    st->value = zero_index_;
  } else if (b & 0x80) {
    st->value = zero_index_ - (b & 0x7F);
  } else {
    st->value = zero_index_ + b;
  }
  st->status = kStatusDone;
  Trace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", st->value);
}

void C_MISC_VOLTAGE::SetItem(ItemStatus* st) {
  Trace("C_MISC_VOLTAGE::SetItem Start...\n");
  const int64_t steps = int64_t{st->value} - zero_index_;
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
    const bool written = WriteReg(rail_.device >> 1, rail_.reg, byte);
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
  const uint32_t r = SmbusReadWord(kMps2940, rail_.mode_reg);
  bool read = SmbusOk(r);
  const uint32_t mode = read ? r & 0xFFFF : 0;
  Trace("MPS2940 VCCIN GetItem ModeValue  : 0x%x\n", mode);
  Trace("MPS2940 VCCIN GetItem bOverflow  : 0x%x ManualDef  : 0x%x\n", kMpsOverflow,
        kMpsManualBase);
  uint8_t vccin = 0;
  read = read && ReadReg(kMps2940, rail_.vccin_reg, &vccin);
  int32_t value = 0;
  if (read && (mode & kMpsModeOn)) {
    const int32_t manual = (vccin - kMpsManualBase) & 0xFF;
    uint8_t offset = 0;
    if ((mode & kMpsModeManual) != 0) {
      value = manual;
    } else if ((read = ReadReg(kMps2940, rail_.offset_reg, &offset))) {
      value = offset < 0x80 ? offset + kMpsOverflow : manual;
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
  const uint32_t old = SmbusReadWord(kMps2940, reg);
  if (!SmbusOk(old)) return false;
  return SmbusOk(SmbusWriteWord(kMps2940, reg, (old & keep) | bits));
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
      done = MergeWord(rail_.offset_reg, 0xFF00, static_cast<uint16_t>(offset)) &&
             MergeWord(rail_.vccin_reg, 0xFF00, 0x00FF) &&
             MergeWord(rail_.mode_reg, 0x7FFF, kMpsModeOn);
    }
  } else if (value >= 0) {
    done = MergeWord(rail_.offset_reg, 0xFF00, 0);
    const auto vccin = static_cast<uint16_t>(WrappingAdd(value, kMpsManualBase) & 0xFF);
    Trace("bVccinData  : 0x%x\n", uint32_t{vccin});
    done = done && MergeWord(rail_.vccin_reg, 0xFF00, vccin) &&
           MergeWord(rail_.mode_reg, 0xFFFF, kMpsModeOn | kMpsModeManual);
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
