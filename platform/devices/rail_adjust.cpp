/*
 * Adds one rail-adjust device per known address unless its section says it is not present. The
 * SMBus controller must be installed earlier, or the devices stay unattached.
 */
#include "devices/rail_adjust.h"

#include <nlohmann/json.hpp>

#include "devices/installers.h"

namespace vexasim {

void InstallRailAdjust(Board& board, const BoardConfig& config) {
  const nlohmann::json all = config.value("rail_adjust", nlohmann::json::object());
  for (uint8_t address : RailAdjust::kAddresses) {
    const nlohmann::json section = AddressSection(all, address);
    if (!section.value("present", true)) continue;
    board.Add<RailAdjust>(address).Connect(board, section);
  }
}

}  // namespace vexasim
