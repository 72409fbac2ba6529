// Chipset (PCH) GPIO pads. A pad is named by a 32-bit code: bits 23..16 the
// GPIO group (a row of the chipset's group table), bits 7..0 the pad within
// the group. Each pad's configuration registers sit in the chipset's private
// configuration space, reached as physical memory one page at a time; no
// state is kept between calls. A pad code whose group or pad index is outside
// the table is refused without any access.
#pragma once

#include <stdint.h>

namespace vexa {

// Base of the chipset's private configuration space: a register of port id P
// at offset O lies at kPchPcrBase | P << 16 | O.
constexpr uint32_t kPchPcrBase = 0xE0000000u;

// Bits of a pad's first configuration register (DW0).
constexpr uint32_t kPadTxState = 0x001;    // output level
constexpr uint32_t kPadRxState = 0x002;    // input level
constexpr uint32_t kPadTxDisable = 0x100;  // output buffer off
constexpr uint32_t kPadRxDisable = 0x200;  // input buffer off

// Mode codes of PchGpioGetMode.
constexpr uint8_t kPadModeBothEnabled = 0x00;
constexpr uint8_t kPadModeInput = 0x01;
constexpr uint8_t kPadModeBothDisabled = 0x03;
constexpr uint8_t kPadModeOutputLow = 0x10;
constexpr uint8_t kPadModeOutputHigh = 0x11;

// Physical address of the pad's DW0, or 0 for a pad outside the table.
uint32_t PchGpioPadToMmioAddress(uint32_t pad);
// Turns the output buffer off and the input buffer on. False when the pad's
// register could not be read or written.
bool PchGpioSetInput(uint32_t pad);
// Turns the output buffer on and the input buffer off, then drives `level`
// (nonzero: 1). False when the pad's register could not be read or written.
bool PchGpioSetOutput(uint32_t pad, uint8_t level);
// The pad's input level (RX state), 0 or 1; 0 when the pad cannot be read,
// which `*read` (when given) tells apart.
uint8_t PchGpioGetInput(uint32_t pad, bool* read = nullptr);
// The pad's mode code (above); 0 when the pad cannot be read, which `*read`
// (when given) tells apart.
uint8_t PchGpioGetMode(uint32_t pad, bool* read = nullptr);

}  // namespace vexa
