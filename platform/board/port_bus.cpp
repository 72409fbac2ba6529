#include "port_bus.h"

namespace vexasim {

void PortBus::Attach(uint16_t first, uint16_t last, PortDevice* device) {
  // A later claim takes precedence, so a test can put a device in front of
  // the reference board's one.
  claims_.insert(claims_.begin(), {first, last, device});
}

PortDevice* PortBus::DeviceAt(uint16_t port) const {
  for (const auto& c : claims_)
    if (port >= c.first && port <= c.last) return c.device;
  return nullptr;
}

}  // namespace vexasim
