#include "bus/pch_gpio.h"

#include "hwaccess/primitives.h"
#include "hwaccess/trace.h"

namespace vexa {

namespace {

// A chipset GPIO group's register record, in the chipset's own packed layout:
// the sideband port id, then fourteen 16-bit register offsets.
#pragma pack(push, 1)
struct PchGpioGroup {
  uint8_t portId;
  uint16_t padOwnership;
  uint16_t hostSwOwnership;
  uint16_t gpiInterruptStatus;
  uint16_t gpiInterruptEnable;
  uint16_t gpiGpeStatus;
  uint16_t gpiGpeEnable;
  uint16_t smiStatus;
  uint16_t smiEnable;
  uint16_t nmiStatus;
  uint16_t nmiEnable;
  uint16_t padCfgLock;
  uint16_t padCfgLockTx;
  uint16_t padCfgBase;
  uint16_t padCount;
};
#pragma pack(pop)
static_assert(sizeof(PchGpioGroup) == 29, "a group record is 29 bytes");

// Only the port id, the pad configuration base and the pad count are used;
// the other offsets are left 0.
constexpr PchGpioGroup Group(uint8_t portId, uint16_t padCfgBase, uint16_t padCount) {
  return {portId, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, padCfgBase, padCount};
}

// clang-format off
constexpr PchGpioGroup kPchGpioGroupTable[] = {
  //    port  PadCfg  pads    group
  Group(0x6E, 0x700,  25),  // 0
  Group(0x6E, 0x890,  23),  // 1
  Group(0x6E, 0xA00,  12),  // 2
  Group(0x6E, 0xAC0,  27),  // 3
  Group(0x6E, 0xC70,  8),   // 4
  Group(0x6D, 0x700,  24),  // 5
  Group(0x6D, 0x880,  8),   // 6
  Group(0x6D, 0x900,  24),  // 7
  Group(0x6C, 0x700,  17),  // 8
  Group(0x6B, 0x700,  9),   // 9
  Group(0x6B, 0x790,  16),  // 10
  Group(0x6B, 0x890,  24),  // 11
  Group(0x6B, 0xA10,  84),  // 12
  Group(0x6A, 0x700,  8),   // 13
  Group(0x6A, 0x780,  23),  // 14
  Group(0x6A, 0x8F0,  15),  // 15
  Group(0x6A, 0x9E0,  24),  // 16
  Group(0x69, 0x700,  25),  // 17
  Group(0x69, 0x890,  9),   // 18
  Group(0x69, 0x920,  14),  // 19
};
// clang-format on
constexpr uint32_t kPchGpioGroups = sizeof kPchGpioGroupTable / sizeof kPchGpioGroupTable[0];
constexpr uint32_t kPadCfgBytes = 16;

// DW0 byte 1 as seen through one byte: bit 0 TX disable, bit 1 RX disable.
constexpr uint8_t kByte1TxDisable = kPadTxDisable >> 8;
constexpr uint8_t kByte1RxDisable = kPadRxDisable >> 8;

// Reads the byte at DW0 + `at`, changes it and writes it back; a read that
// fails writes nothing. False unless the byte was written.
template <typename Change>
bool UpdatePadByte(uint32_t pad, uint32_t at, Change change) {
  const uint32_t dw0 = PchGpioPadToMmioAddress(pad);
  if (dw0 == 0) return false;
  uint8_t value = 0;
  if (ReadPhys8(dw0 + at, &value) != 0) return false;
  return WritePhys8(PchGpioPadToMmioAddress(pad) + at, change(value)) == 0;
}

}  // namespace

uint32_t PchGpioPadToMmioAddress(uint32_t pad) {
  const uint32_t group = pad >> 16 & 0xFF;
  const uint32_t index = pad & 0xFF;
  // Outside the table there is no register to reach.
  if (group >= kPchGpioGroups || index >= kPchGpioGroupTable[group].padCount) return 0;
  const PchGpioGroup& row = kPchGpioGroupTable[group];
  const uint16_t offset = static_cast<uint16_t>(row.padCfgBase + index * kPadCfgBytes);
  Trace("PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.\n", pad, row.portId,
        offset);
  return kPchPcrBase | uint32_t{row.portId} << 16 | offset;
}

bool PchGpioSetInput(uint32_t pad) {
  return UpdatePadByte(pad, 1, [](uint8_t b) {
    return static_cast<uint8_t>((b | kByte1TxDisable) & ~kByte1RxDisable);
  });
}

bool PchGpioSetOutput(uint32_t pad, uint8_t level) {
  // The direction is changed before the level; the level is tried even when
  // the direction could not be.
  const bool direction = UpdatePadByte(pad, 1, [](uint8_t b) {
    return static_cast<uint8_t>((b & ~kByte1TxDisable) | kByte1RxDisable);
  });
  const bool driven = UpdatePadByte(pad, 0, [level](uint8_t b) {
    return static_cast<uint8_t>(level != 0 ? b | kPadTxState : b & ~kPadTxState);
  });
  return direction && driven;
}

uint8_t PchGpioGetInput(uint32_t pad, bool* read) {
  const uint32_t dw0 = PchGpioPadToMmioAddress(pad);
  uint8_t value = 0;
  const bool ok = dw0 != 0 && ReadPhys8(dw0, &value) == 0;
  if (read != nullptr) *read = ok;
  if (!ok) return 0;
  return (value & kPadRxState) != 0 ? 1 : 0;
}

uint8_t PchGpioGetMode(uint32_t pad, bool* read) {
  const uint32_t dw0 = PchGpioPadToMmioAddress(pad);
  uint16_t w = 0;
  const bool ok = dw0 != 0 && ReadPhys16(dw0, &w) == 0;
  if (read != nullptr) *read = ok;
  if (!ok) return 0;
  const uint32_t buffers = w & (kPadTxDisable | kPadRxDisable);
  if (buffers == kPadTxDisable) return kPadModeInput;
  if (buffers == kPadRxDisable)
    return (w & kPadTxState) != 0 ? kPadModeOutputHigh : kPadModeOutputLow;
  if (buffers == (kPadTxDisable | kPadRxDisable)) return kPadModeBothDisabled;
  return kPadModeBothEnabled;
}

}  // namespace vexa
