#include "port_bus.h"

namespace vexasim {

void PortBus::Attach(uint16_t first, uint16_t last, PortDevice* device) {
  // A later claim takes precedence, so a test can put a device in front of
  // the reference board's one.
  claims_.insert(claims_.begin(), {first, last, device});
  for (Recent& r : recent_) r = Recent{};
}

PortDevice* PortBus::DeviceAt(uint16_t port) const {
  Recent& recent = recent_[port % kRecentPorts];
  if (recent.port == port) return recent.device;
  PortDevice* device = nullptr;
  for (const auto& c : claims_) {
    if (port >= c.first && port <= c.last) {
      device = c.device;
      break;
    }
  }
  recent = {port, device};
  return device;
}

}  // namespace vexasim
