// The rail-adjust devices that trim the board's small rails: SMBus addresses
// 0x10 (memory controller rail in register 3, PLL termination in register 2)
// and 0x15 (CPU 1.8 V rail in register 1, PCH core in register 2, PCH 1.05 V
// in register 3). Each register holds a step count in sign-magnitude form
// (bit 7 set: below the nominal voltage).
//
// Section "rail_adjust": one object per address ("0x10", "0x15") with
// "present", "registers" and "faults" (SmbusRegisterDevice's).
#pragma once

#include "devices/smbus_controller.h"

namespace vexasim {

class RailAdjust : public SmbusRegisterDevice {
 public:
  static constexpr uint8_t kAddresses[] = {0x10, 0x15};
  explicit RailAdjust(uint8_t address) : SmbusRegisterDevice(address) {}
  const char* Name() const override { return "rail-adjust"; }
};

}  // namespace vexasim
