#include "devices/pmic.h"

#include <array>
#include <nlohmann/json.hpp>

#include "devices/installers.h"

namespace vexasim {

namespace {

// A DDR5 module at 1.10 V VDD and VDDQ, 1.80 V VPP, 1000 kHz switching,
// 4000 mA current capability, SPD hub LDOs at 1.8 V and 1.0 V.
constexpr RegisterDefault kPmicDefaults[] = {
    {0x1C, 0x80}, {0x1E, 0x80}, {0x1F, 0x80}, {0x21, 0x78}, {0x25, 0x78},
    {0x27, 0x78}, {0x29, 0x12}, {0x2A, 0x11}, {0x2B, 0x42},
};

}  // namespace

Pmic::Pmic(uint8_t address) : SmbusRegisterDevice(address, kPmicDefaults) {}

void InstallPmics(Board& board, const BoardConfig& config) {
  std::array<uint8_t, Pmic::kModules> addresses{};
  for (uint8_t n = 0; n < Pmic::kModules; ++n)
    addresses[n] = static_cast<uint8_t>(Pmic::kFirstAddress + n);
  for (const auto& [address, d] : DescribeSmbusTargets(SectionOf(config, "pmic"), addresses, false))
    if (d.present) board.Add<Pmic>(address).Connect(board, d);
}

}  // namespace vexasim
