// The memory modules' power-management ICs at SMBus addresses 0x48..0x4B
// (modules 0 to 3). Registers used by the board:
//
//   0x1C, 0x1E, 0x1F  current capability (bits 7:2)
//   0x21, 0x25, 0x27  VDD, VDDQ, VPP output (bits 7:1, 5 mV steps)
//   0x29              VDD switching frequency (bits 5:4); non-zero on a
//                     working PMIC
//   0x2A              VDDQ (bits 5:4) and VPP (bits 1:0) switching frequency
//   0x2B              SPD hub VLDO (bits 7:6) and VDDIO (bits 2:1)
//
// Section "pmic": one object per address ("0x48".."0x4B") with "present"
// (a module in the slot), "registers" and "faults" (SmbusRegisterDevice's).
#pragma once

#include "devices/smbus_controller.h"

namespace vexasim {

class Pmic : public SmbusRegisterDevice {
 public:
  static constexpr uint8_t kFirstAddress = 0x48;
  static constexpr uint8_t kModules = 4;
  explicit Pmic(uint8_t address);
  const char* Name() const override { return "pmic"; }
};

}  // namespace vexasim
