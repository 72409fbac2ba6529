#include "devices/rail_adjust.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "devices/installers.h"

namespace vexasim {

void InstallRailAdjust(Board& board, const BoardConfig& config) {
  const nlohmann::json all = config.value("rail_adjust", nlohmann::json::object());
  for (uint8_t address : RailAdjust::kAddresses) {
    char key[8];
    std::snprintf(key, sizeof key, "0x%02X", address);
    const nlohmann::json section = all.value(key, nlohmann::json::object());
    if (!section.value("present", true)) continue;
    auto& device = board.Add<RailAdjust>(address);
    device.LoadRegisters(section);
    ConnectSmbusDevice(board, address, device, device, section);
  }
}

}  // namespace vexasim
