#include "bus/superio.h"

#include "hwaccess/primitives.h"
#include "hwaccess/trace.h"

namespace vexa {

namespace {

// clang-format off
constexpr SioGpioGroup kSioGpioGroupTable[kSioGpioGroups] = {
  // -  device  activation  direction  data      group
  {0,   0x08,   0x02,       0xE0,      0xE1},  // 0
  {0,   0x08,   0x80,       0xF0,      0xF1},  // 1
  {0,   0x09,   0x01,       0xE0,      0xE1},  // 2
  {0,   0x09,   0x02,       0xE4,      0xE5},  // 3
  {0,   0x09,   0x04,       0xF0,      0xF1},  // 4
  {0,   0x09,   0x08,       0xF4,      0xF5},  // 5
  {0,   0x07,   0x01,       0xF4,      0xF5},  // 6
  {0,   0x07,   0x02,       0xE0,      0xE1},  // 7
  {0,   0x07,   0x04,       0xE4,      0xE5},  // 8
  {0,   0x07,   0x08,       0xE8,      0xE9},  // 9
};
// clang-format on

void Unlock() {
  WritePortByte(kSioIndexPort, kSioUnlockKey);
  WritePortByte(kSioIndexPort, kSioUnlockKey);
}

void Select(uint8_t device) {
  WritePortByte(kSioIndexPort, kSioDeviceSelect);
  WritePortByte(kSioDataPort, device);
}

void Lock() {
  WritePortByte(kSioIndexPort, kSioLockKey);
}

// Read, change and write one register within one unlocked sequence.
template <typename Change>
void SioUpdate(uint8_t device, uint8_t reg, Change change) {
  Unlock();
  Select(device);
  WritePortByte(kSioIndexPort, reg);
  const uint8_t old = ReadPortByte(kSioDataPort);
  WritePortByte(kSioDataPort, change(old));
  Lock();
}

// One pin bit of a register, read and written as two sequences.
void SioWritePinBit(uint8_t device, uint8_t reg, uint8_t bit, uint8_t v) {
  uint8_t value = SioReadReg(device, reg);
  value = static_cast<uint8_t>((value & ~(1u << bit)) | (v << bit));
  SioWriteReg(device, reg, value);
}

// The pin's group row and bit; null for a pin outside the table.
const SioGpioGroup* PinGroup(uint8_t pin, uint8_t* bit) {
  const uint8_t group = pin / 10;
  *bit = pin % 10;
  if (*bit >= kSioGpioBitsPerGroup || group >= kSioGpioGroups) {
    Trace("Pin Number over 7 or Pin Group over 9.\n");
    return nullptr;
  }
  return &kSioGpioGroupTable[group];
}

}  // namespace

uint8_t SioReadReg(uint8_t device, uint8_t reg) {
  Unlock();
  Select(device);
  WritePortByte(kSioIndexPort, reg);
  const uint8_t value = ReadPortByte(kSioDataPort);
  Lock();
  return value;
}

void SioWriteReg(uint8_t device, uint8_t reg, uint8_t value) {
  Unlock();
  Select(device);
  WritePortByte(kSioIndexPort, reg);
  WritePortByte(kSioDataPort, value);
  Lock();
}

void SioSetBits(uint8_t device, uint8_t reg, uint8_t mask) {
  SioUpdate(device, reg, [mask](uint8_t old) { return static_cast<uint8_t>(old | mask); });
}

void SioClearBits(uint8_t device, uint8_t reg, uint8_t mask) {
  SioUpdate(device, reg, [mask](uint8_t old) { return static_cast<uint8_t>(old & ~mask); });
}

void HwmSelectBank(uint8_t bank) {
  WritePortByte(kHwmIndexPort, kHwmBankSelect);
  const uint8_t old = ReadPortByte(kHwmDataPort);
  WritePortByte(kHwmIndexPort, kHwmBankSelect);
  WritePortByte(kHwmDataPort, static_cast<uint8_t>((old & 0xF0) | (bank & 0x0F)));
}

uint8_t HwmReadReg(uint8_t bank, uint8_t reg) {
  HwmSelectBank(bank);
  WritePortByte(kHwmIndexPort, reg);
  return ReadPortByte(kHwmDataPort);
}

void HwmWriteReg(uint8_t bank, uint8_t reg, uint8_t value) {
  HwmSelectBank(bank);
  WritePortByte(kHwmIndexPort, reg);
  WritePortByte(kHwmDataPort, value);
}

bool SioGpioLookup(uint8_t group, uint8_t* device, uint8_t* dataReg) {
  if (group >= kSioGpioGroups) return false;
  *device = kSioGpioGroupTable[group].device;
  *dataReg = kSioGpioGroupTable[group].dataReg;
  return true;
}

namespace OemLib {

void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level) {
  Trace("OemLib::ConfigSioGpio, Pin = %d, InOut = %d, Level = %d.\n", pin, inOut, level);
  uint8_t bit = 0;
  const SioGpioGroup* row = PinGroup(pin, &bit);
  if (row == nullptr) return;
  const uint8_t active = SioReadReg(row->device, kSioActivation);
  SioWriteReg(row->device, kSioActivation, static_cast<uint8_t>(active | row->activationMask));
  if (inOut != 0) {
    SioWritePinBit(row->device, row->directionReg, bit, 1);
    return;
  }
  SioWritePinBit(row->device, row->directionReg, bit, 0);
  // Only one bit is ours: a level of 2 must not reach the neighbouring pin.
  SioWritePinBit(row->device, row->dataReg, bit, level != 0 ? 1 : 0);
}

bool ReadSioGpioLevel(uint8_t pin) {
  Trace("OemLib::ReadSioGpioLevel, Pin = %d.\n", pin);
  uint8_t bit = 0;
  const SioGpioGroup* row = PinGroup(pin, &bit);
  if (row == nullptr) return false;
  return (SioReadReg(row->device, row->dataReg) >> bit & 1) != 0;
}

}  // namespace OemLib

}  // namespace vexa
