/*
 * Adds a register device for each of the rail addresses, present unless its entry says otherwise,
 * on the board's SMBus.
 */
#include "devices/rail_adjust.h"

#include <nlohmann/json.hpp>

#include "devices/installers.h"

namespace vexasim {

void InstallRailAdjust(Board& board, const BoardConfig& config) {
  for (const auto& [address, d] :
       DescribeSmbusTargets(SectionOf(config, "rail_adjust"), RailAdjust::kAddresses, true))
    if (d.present) board.Add<RailAdjust>(address).Connect(board, d);
}

}  // namespace vexasim
