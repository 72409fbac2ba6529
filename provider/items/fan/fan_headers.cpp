#include "items/fan/fan_headers.h"

namespace vexa {

namespace {

constexpr GpioRef Pin(uint8_t pin) {
  return {kGpioSioPin, 0, pin};
}
// A chipset pad; the pin field repeats the pad index.
constexpr GpioRef Pad(uint32_t pad) {
  return {kGpioChipsetPad, pad, static_cast<uint8_t>(pad & 0xFF)};
}

}  // namespace

// clang-format off
const FanHeader FanHeaderTable[kFanHeaders] = {
  // name             bank  id  select   sense            control  switch
  {"CPU Fan",         0x02, 0,  Pin(71), Pad(0x08050010), Pin(3),  2},
  {"Chassis Fan 1",   0x01, 1,  Pin(50), Pad(0x080B000D), Pin(52), 2},
  {"Chassis Fan 2",   0x08, 3,  Pin(26), Pad(0x08070011), Pin(27), 2},
  {"Chassis Fan 3",   0x09, 4,  Pin(44), Pad(0x080B0009), Pin(45), 2},
  {"Chassis Fan 4",   0x0B, 6,  Pin(35), Pad(0x08010008), Pin(36), 2},
  {"AIO Pump",        0x0A, 5,  Pin(34), Pad(0x08050015), Pad(0),  0},
};
// clang-format on

const FanHeader* FanHeaderAt(uint32_t index) {
  return index < kFanHeaders ? &FanHeaderTable[index] : nullptr;
}

}  // namespace vexa
