// I/O port space of the simulated board: each device model claims a range of
// ports; unclaimed ports read as all ones and ignore writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hwaccess/hwio.h"

namespace vexasim {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint32_t PortRead(uint16_t port, uint32_t size) = 0;
  virtual void PortWrite(uint16_t port, uint32_t value, uint32_t size) = 0;
  // A byte written with the processor's registers loaded (an SMI request).
  virtual void PortWriteWithRegisters(uint16_t port, uint32_t value, const SmiRegisters& regs) {
    (void)regs;
    PortWrite(port, value, 1);
  }
};

class PortBus {
 public:
  void Attach(uint16_t first, uint16_t last, PortDevice* device);
  PortDevice* DeviceAt(uint16_t port) const;

 private:
  struct Claim {
    uint16_t first;
    uint16_t last;
    PortDevice* device;
  };
  std::vector<Claim> claims_;
  // The device of recently used ports: a driver polls a status port (and
  // the delay port beside it) tens of thousands of times while it waits.
  struct Recent {
    uint32_t port = 0x10000;  // no port
    PortDevice* device = nullptr;
  };
  static constexpr size_t kRecentPorts = 64;
  mutable Recent recent_[kRecentPorts];
};

}  // namespace vexasim
