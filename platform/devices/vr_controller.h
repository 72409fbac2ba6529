// The processor's voltage-regulator controller at SMBus address 0x20: byte
// registers for the core and graphics rails.
//
//   0x01..0x06  phase configuration          0x07..0x0A  core offset
//   0x0B, 0x0C  core switching frequency     0x0D, 0x0E  core load-line
//   0x0F..0x12  power duty control           0x14        core VID
//   0x19        core current capability      0x1D, 0x1E  core mode (0x1D bit 6
//               VID mode, bit 4 VID in force; 0x1E bit 5 offset in force)
//   0x2B, 0x2C  graphics offset              0x2D        graphics frequency
//   0x2E        graphics load-line           0x32        graphics VID
//   0x37        graphics current (bits 7:4)  0x39, 0x3A  graphics mode
//
// Section "vr_controller": "present", "registers" (overrides of the
// defaults), "faults" (SmbusRegisterDevice's).
#pragma once

#include "devices/smbus_controller.h"

namespace vexasim {

class VrController : public SmbusRegisterDevice {
 public:
  static constexpr uint8_t kAddress = 0x20;
  VrController();
  const char* Name() const override { return "vr-controller"; }
};

}  // namespace vexasim
