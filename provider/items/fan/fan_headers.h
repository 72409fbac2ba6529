// The board's six fan headers: the Super I/O hardware-monitor bank of each
// header's fan controller, the header's id in the fan setup variables and
// the GPIO lines that sense and switch its PWM or DC drive.
#pragma once

#include <stdint.h>

namespace vexa {

enum GpioKind : uint8_t {
  kGpioChipsetPad = 0,
  kGpioSioPin = 2,
  kGpioNone = 3,
};

// A GPIO line: a chipset pad (code) or a Super I/O pin (decimal number).
struct GpioRef {
  uint8_t kind;
  uint32_t pad;
  uint8_t pin;
};

struct FanHeader {
  const char* name;
  uint8_t bank;      // hardware-monitor bank of the fan controller
  uint8_t headerId;  // offset in "VexaFanSetupFeatures"
  GpioRef selectPin;
  GpioRef sensePin;
  GpioRef controlPin;
  uint8_t switchSupported;  // nonzero: the header has a low-speed switch
};

constexpr uint32_t kFanHeaders = 6;
extern const FanHeader FanHeaderTable[kFanHeaders];

// The record of header `index`, or null past the table.
const FanHeader* FanHeaderAt(uint32_t index);

constexpr uint8_t kCpuFanBank = 0x02;

}  // namespace vexa
