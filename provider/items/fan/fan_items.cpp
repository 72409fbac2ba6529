#include "items/fan/fan_items.h"

#include "bus/pch_gpio.h"
#include "bus/superio.h"
#include "framework/variables.h"
#include "hwaccess/acpi.h"
#include "hwaccess/trace.h"
#include "items/fan/fan_headers.h"
#include "items/fan/fan_ids.h"

namespace vexa {

namespace {

// clang-format off
// Where each PWM/DC item finds its header's bytes.
struct PwmDcSetup {
  uint32_t id;
  uint32_t featuresOffset;  // "VexaFanSetupFeatures": the detected mode
  uint32_t controlOffset;   // "VexaTideFanSetupData": the header's control byte
};
constexpr PwmDcSetup kPwmDcSetup[] = {
  // id           features  control
  {kCpuFanPwmDc,  0,        0x00},  // "CPU fan PWM-DC"
  {0x04070078,    1,        0x1C},  // "SYS fan PWM-DC"
  {0x04070068,    3,        0x38},  // "AUX1 fan PWM-DC"
  {0x04070058,    4,        0x54},  // "AUX2 fan PWM-DC"
  {0x04070038,    5,        0x70},  // "AUX3 fan PWM-DC"
  {0x04070048,    6,        0x8C},  // "AUX4 fan PWM-DC"
};

// Each low-speed switch's header and its bit in the switch register.
struct LowSpeedSwitch {
  uint32_t id;
  uint8_t headerId;
  uint8_t mask;
};
constexpr LowSpeedSwitch kLowSpeedSwitches[] = {
  // id                   header  mask
  {0x040D001D,            0,      0x02},  // CPU
  {0x040D007D,            1,      0x01},  // SYS
  {kAux1LowSpeedSwitch,   3,      0x08},  // AUX1
  {0x040D005D,            4,      0x10},  // AUX2
  {0x040D004D,            6,      0x40},  // AUX4
};
// clang-format on

constexpr uint8_t kModePwm = 1;
constexpr uint8_t kModeDc = 2;
constexpr uint8_t kDetectedPwm = 1;

// Low-speed control: logical device 0x0D register 0xE1 holds a bit per
// header; AUX1's control line shares a pin with a function that register
// 0x2C bit 3 selects.
constexpr uint8_t kLowSpeedDevice = 0x0D;
constexpr uint8_t kLowSpeedReg = 0xE1;
constexpr uint8_t kPinSelectReg = 0x2C;
constexpr uint8_t kAux1PinSelect = 0x08;
// What a low-speed SetItem reports as its size.
constexpr uint32_t kLowSpeedAnswerBytes = 18;

uint8_t GetFanModeFromNVRAM(uint32_t featuresOffset, uint32_t controlOffset, bool* read) {
  bool detectRead = false, controlRead = false;
  const uint32_t detect = ReadVariable(kFanSetupFeatures, featuresOffset, 1, &detectRead);
  const uint32_t control = ReadVariable(kTideFanSetupVariable, controlOffset, 1, &controlRead);
  *read = detectRead && controlRead;
  Trace("Group04 GetFanModeFromNVRAM DetectMode = %x, Control = %x\n", detect, control);
  switch (control) {
    case 1:
      return kModePwm;
    case 2:
      return kModeDc;
    default:  // 0, auto; any other byte is taken as auto too
      return detect == kDetectedPwm ? kModePwm : kModeDc;
  }
}

// The switch's header record with its mask, or null (no record, or no
// switch on that header).
const FanHeader* SwitchHeader(uint32_t id, uint8_t* mask) {
  for (const LowSpeedSwitch& s : kLowSpeedSwitches) {
    if (s.id != id) continue;
    for (const FanHeader& h : FanHeaderTable) {
      if (h.bank != 0 && h.headerId == s.headerId) {
        *mask = s.mask;
        return h.switchSupported != 0 ? &h : nullptr;
      }
    }
  }
  return nullptr;
}

}  // namespace

void C_FAN_PWM_DC_ITEM::GetItem(ItemStatus* st) {
  Trace("Group04 Auto detect - GetItem 0x%x.\n", info_.id);
  const PwmDcSetup* setup = nullptr;
  for (const PwmDcSetup& s : kPwmDcSetup)
    if (s.id == info_.id) setup = &s;
  if (setup == nullptr || AcquireGlobalLock(kGlobalLockAttempts) == 0) {
    st->status = kStatusFailed;
    return;
  }
  bool read = false;
  st->value = GetFanModeFromNVRAM(setup->featuresOffset, setup->controlOffset, &read);
  ReleaseGlobalLock();
  if (!read) {
    st->status = kStatusFailed;
    return;
  }
  if (info_.id == kCpuFanPwmDc) st->value -= 1;
  st->status = kStatusDone;
}

void C_FAN_LOW_SPEED_SWITCH_ITEM::GetItem(ItemStatus* st) {
  Trace("Group04 EQ mode - GetItem 0x%x, ", info_.id);
  uint8_t mask = 0;
  const FanHeader* header = SwitchHeader(info_.id, &mask);
  if (header == nullptr) {
    st->status = kStatusFailed;
    return;
  }
  const GpioRef& sense = header->sensePin;
  switch (sense.kind) {
    case kGpioSioPin: {
      uint8_t device = 0, dataReg = 0;
      if (!SioGpioLookup(sense.pin / 10, &device, &dataReg)) {
        st->status = kStatusFailed;
        return;
      }
      st->value = (SioReadReg(device, dataReg) >> (sense.pin % 10) & 1) != 0 ? 1 : 0;
      break;
    }
    case kGpioChipsetPad: {
      bool read = false;
      st->value = PchGpioGetInput(sense.pad, &read);
      if (!read) {
        st->status = kStatusFailed;
        return;
      }
      break;
    }
    case kGpioNone:
      st->status = kStatusFailed;
      return;
    default:
      break;
  }
  Trace("Mode %d (PWM=1, DC=0).\n", st->value);
  st->status = kStatusDone;
}

void C_FAN_LOW_SPEED_SWITCH_ITEM::SetItem(ItemStatus* st) {
  // The host's size first: the answer's size replaces it.
  const uint32_t given = st->bufferSize;
  const uint8_t* input = static_cast<const uint8_t*>(st->buffer);
  st->bufferSize = kLowSpeedAnswerBytes;
  Trace("Group04 EQ mode - SetItem 0x%x.\n", info_.id);
  uint8_t mask = 0;
  const FanHeader* header = SwitchHeader(info_.id, &mask);
  if (header == nullptr || input == nullptr || given < 2) {
    st->status = kStatusFailed;
    return;
  }
  switch_ = input[0];
  mode_ = input[1];
  if (AcquireGlobalLock(kGlobalLockAttempts) == 0) {
    st->status = kStatusFailed;
    return;
  }
  if (header->controlPin.kind == kGpioSioPin && (switch_ == 0 || switch_ == 1)) {
    if (switch_ == 1)
      SioSetBits(kLowSpeedDevice, kLowSpeedReg, mask);
    else
      SioClearBits(kLowSpeedDevice, kLowSpeedReg, mask);
    if (info_.id == kAux1LowSpeedSwitch)
      SioClearBits(kLowSpeedDevice, kPinSelectReg, kAux1PinSelect);
    if (switch_ == 0 && header->selectPin.kind == kGpioSioPin) {
      if (mode_ == 0) {
        Trace("DC Mode\n");
        OemLib::ConfigSioGpio(header->selectPin.pin, 0, 0);
        OemLib::ConfigSioGpio(header->controlPin.pin, 0, 0);
      } else if (mode_ == 1) {
        Trace("PWM MODE\n");
        OemLib::ConfigSioGpio(header->selectPin.pin, 0, 1);
        OemLib::ConfigSioGpio(header->controlPin.pin, 1, 0);
      }
    }
  }
  ReleaseGlobalLock();
  st->status = kStatusDone;
}

}  // namespace vexa
