#include "devices/vr_controller.h"

#include <nlohmann/json.hpp>

#include "devices/installers.h"

namespace vexasim {

namespace {

// Core at 1.20 V and graphics at 1.11 V in VID mode, load-line level 3,
// standard phases, 120% current.
constexpr RegisterDefault kVrDefaults[] = {
    {0x0B, 0x44}, {0x0C, 0x44}, {0x0D, 0x99}, {0x0E, 0x99}, {0x0F, 0x33}, {0x10, 0x53},
    {0x11, 0x53}, {0x12, 0x53}, {0x14, 0xBF}, {0x19, 0x40}, {0x1D, 0x50}, {0x1E, 0x00},
    {0x2D, 0x33}, {0x2E, 0x99}, {0x32, 0xAD}, {0x37, 0x85}, {0x39, 0x50}, {0x3A, 0x00},
};

}  // namespace

VrController::VrController() : SmbusRegisterDevice(kAddress, kVrDefaults) {}

void InstallVrController(Board& board, const BoardConfig& config) {
  const SmbusTargetDescription d = DescribeSmbusTarget(SectionOf(config, "vr_controller"), true);
  if (d.present) board.Add<VrController>().Connect(board, d);
}

}  // namespace vexasim
