// Board voltage rails produced outside the processor: the core and graphics
// rails of the VR controller, the processor input rail of the MPS2940, the
// small rails trimmed by the rail-adjust devices and the chipset rail set by
// two GPIO pads.
#pragma once

#include <stdint.h>

#include "bus/smbus.h"
#include "framework/nvram_item.h"

namespace vexa {

// A rail of the VR controller (SMBus 0x20): two mode registers, the VID
// register and the offset registers.
struct VrmRail {
  uint32_t offset = 0;  // variable field, 1 byte (not used)
  uint8_t modeRegs[2] = {};
  uint8_t vidReg = 0;
  SmbusRegs offsetRegs = {};
  bool graphics = false;  // only with Intel integrated graphics
};

class C_VRM_RAIL_VOLTAGE : public C_OCMR_ITEM {
 public:
  C_VRM_RAIL_VOLTAGE(const ItemInfo* info, VrmRail rail);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  bool VidMode() const { return (ModeValue1 & kVidMode) != 0; }
  bool SetOffsetUsed(bool used);
  bool SetVid(int32_t value);
  bool SetOffset(int32_t value);
  bool WriteOffsets(uint8_t byte);

  static constexpr uint8_t kVidMode = 0x40;     // first mode register
  static constexpr uint8_t kVidUsed = 0x10;     // first mode register
  static constexpr uint8_t kOffsetUsed = 0x20;  // second mode register

  VrmRail rail_;
  uint8_t valueReg_;
  uint32_t zeroIndex_ = 0;
  uint32_t itemId_;
  uint8_t ModeValue1 = 0;
  uint8_t ModeValue2 = 0;
};

// A rail of a rail-adjust device: the register holds a sign-magnitude step
// count from the zero index (the descriptor's default); bit 7 set is below.
struct MiscRail {
  uint32_t offset;  // variable field, 2 bytes: index + 1
  uint8_t device;   // 8-bit form
  uint8_t reg;
};

class C_MISC_VOLTAGE : public C_OCMR_ITEM {
 public:
  C_MISC_VOLTAGE(const ItemInfo* info, MiscRail rail);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  MiscRail rail_;
  int32_t zeroIndex_;
};

// The MPS2940's VCCIN rail: manual VCCIN in the VCCIN register, or an offset
// above the overflow threshold in the offset register.
struct Mps2940Rail {
  uint32_t offset;  // variable field, 2 bytes (not used)
  uint8_t modeReg;
  uint8_t vccinReg;
  uint8_t offsetReg;
};

class C_MPS2940_VOLTAGE : public C_OCMR_ITEM {
 public:
  C_MPS2940_VOLTAGE(const ItemInfo* info, Mps2940Rail rail);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  bool MergeWord(uint8_t reg, uint16_t keep, uint16_t bits);

  Mps2940Rail rail_;
};

// The chipset rail set by two GPIO pads: index bit 0 drives the first pad
// high, bit 1 the second; a clear bit leaves the pad an input.
struct GpioRail {
  uint32_t offset;  // variable field, 2 bytes: index + 1
  uint32_t pads[2];
};

class C_GPIO_RAIL_VOLTAGE : public C_OCMR_ITEM {
 public:
  C_GPIO_RAIL_VOLTAGE(const ItemInfo* info, GpioRail rail);
  void GetItem(ItemStatus* st) override;
  void SetItem(ItemStatus* st) override;

 private:
  GpioRail rail_;
};

}  // namespace vexa
