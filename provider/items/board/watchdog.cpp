#include "items/board/watchdog.h"

#include "bus/superio.h"

namespace vexa {

namespace {

// Logical device 0x0D register 0xF0: bits 3 and 4 choose how the timer
// counts; bit 3 alone counts seconds.
constexpr uint8_t kModeDevice = 0x0D;
constexpr uint8_t kModeReg = 0xF0;
constexpr uint8_t kModeBits = 0x18;
constexpr uint8_t kCountSeconds = 0x08;
// Logical device 0x08: register 0x30 bit 4 enables the watchdog, register
// 0xF9 holds the timer value.
constexpr uint8_t kWatchdogDevice = 0x08;
constexpr uint8_t kWatchdogEnable = 0x10;
constexpr uint8_t kTimerReg = 0xF9;

}  // namespace

void C_WATCHDOG_ITEM::SetItem(ItemStatus* st) {
  const uint8_t v = static_cast<uint8_t>(st->value);
  uint8_t mode = static_cast<uint8_t>(SioReadReg(kModeDevice, kModeReg) & ~kModeBits);
  if (v != 0) mode |= kCountSeconds;
  SioWriteReg(kModeDevice, kModeReg, mode);
  const uint8_t active = SioReadReg(kWatchdogDevice, kSioActivation);
  SioWriteReg(kWatchdogDevice, kSioActivation,
              static_cast<uint8_t>(v != 0 ? active | kWatchdogEnable : active & ~kWatchdogEnable));
  SioWriteReg(kWatchdogDevice, kTimerReg, v);
  st->status = kStatusDone;
}

}  // namespace vexa
