#include "devices/pmic.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "devices/installers.h"

namespace vexasim {

namespace {

struct RegisterDefault {
  uint8_t reg;
  uint8_t value;
};

// A DDR5 module at 1.10 V VDD and VDDQ, 1.80 V VPP, 1000 kHz switching,
// 4000 mA current capability, SPD hub LDOs at 1.8 V and 1.0 V.
constexpr RegisterDefault kDefaults[] = {
    {0x1C, 0x80}, {0x1E, 0x80}, {0x1F, 0x80}, {0x21, 0x78}, {0x25, 0x78},
    {0x27, 0x78}, {0x29, 0x12}, {0x2A, 0x11}, {0x2B, 0x42},
};

}  // namespace

Pmic::Pmic(uint8_t address) : SmbusRegisterDevice(address) {
  for (const RegisterDefault& d : kDefaults) SetReg(d.reg, d.value);
}

void InstallPmics(Board& board, const BoardConfig& config) {
  const nlohmann::json all = config.value("pmic", nlohmann::json::object());
  for (uint8_t n = 0; n < Pmic::kModules; ++n) {
    const auto address = static_cast<uint8_t>(Pmic::kFirstAddress + n);
    char key[8];
    std::snprintf(key, sizeof key, "0x%02X", address);
    const nlohmann::json section = all.value(key, nlohmann::json::object());
    if (!section.value("present", false)) continue;
    auto& pmic = board.Add<Pmic>(address);
    pmic.LoadRegisters(section);
    ConnectSmbusDevice(board, address, pmic, pmic, section);
  }
}

}  // namespace vexasim
