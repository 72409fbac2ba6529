// The Super I/O chip: its configuration registers behind the index/data
// ports 0x2E/0x2F (unlocked by a key, one logical device at a time), its
// hardware monitor (the fan controllers) behind 0x295/0x296 with a bank
// select register, and its GPIO pins. Every call is a complete sequence that
// leaves the chip locked; nothing is cached between calls. The ports are
// index/data pairs, so callers must run their sequences one at a time.
#pragma once

#include <stdint.h>

namespace vexa {

constexpr uint16_t kSioIndexPort = 0x2E;
constexpr uint16_t kSioDataPort = 0x2F;
constexpr uint8_t kSioUnlockKey = 0x87;  // written twice to the index port
constexpr uint8_t kSioLockKey = 0xAA;
constexpr uint8_t kSioDeviceSelect = 0x07;
constexpr uint8_t kSioActivation = 0x30;

constexpr uint16_t kHwmIndexPort = 0x295;
constexpr uint16_t kHwmDataPort = 0x296;
constexpr uint8_t kHwmBankSelect = 0x4E;  // bits 3..0 the bank, bits 7..4 kept

uint8_t SioReadReg(uint8_t device, uint8_t reg);
void SioWriteReg(uint8_t device, uint8_t reg, uint8_t value);
// Read and write within one unlocked sequence.
void SioSetBits(uint8_t device, uint8_t reg, uint8_t mask);
void SioClearBits(uint8_t device, uint8_t reg, uint8_t mask);

void HwmSelectBank(uint8_t bank);
// The bank is selected anew on every access.
uint8_t HwmReadReg(uint8_t bank, uint8_t reg);
void HwmWriteReg(uint8_t bank, uint8_t reg, uint8_t value);

// A GPIO group's registers: pin = group * 10 + bit, group 0..9, bit 0..7.
struct SioGpioGroup {
  uint8_t reserved;
  uint8_t device;          // logical device
  uint8_t activationMask;  // in register 0x30 of the device
  uint8_t directionReg;    // bit 1: input, 0: output
  uint8_t dataReg;         // bit: the pin level
};
constexpr uint8_t kSioGpioGroups = 10;
constexpr uint8_t kSioGpioBitsPerGroup = 8;

// The logical device and data register of GPIO group `group`. Returns false
// (and leaves both untouched) for a group outside the table.
bool SioGpioLookup(uint8_t group, uint8_t* device, uint8_t* dataReg);

namespace OemLib {
// inOut nonzero: the pin becomes an input; 0: an output driving `level`
// (any level other than 0 drives 1). A pin outside the table is refused with
// a trace and no access.
void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level);
// The pin's bit in its group's data register; false for a pin outside the
// table.
bool ReadSioGpioLevel(uint8_t pin);
}  // namespace OemLib

}  // namespace vexa
