#include "devices/pch_gpio.h"

#include <nlohmann/json.hpp>
#include <string>

#include "devices/installers.h"

namespace vexasim {

namespace {

struct PadGroup {
  uint8_t port;
  uint16_t padCfg;
  uint16_t pads;
};

// clang-format off
constexpr PadGroup kPadGroups[] = {
  // port  PadCfg  pads      group
  {0x6E,   0x700,  25},  //  0
  {0x6E,   0x890,  23},  //  1
  {0x6E,   0xA00,  12},  //  2
  {0x6E,   0xAC0,  27},  //  3
  {0x6E,   0xC70,  8},   //  4
  {0x6D,   0x700,  24},  //  5
  {0x6D,   0x880,  8},   //  6
  {0x6D,   0x900,  24},  //  7
  {0x6C,   0x700,  17},  //  8
  {0x6B,   0x700,  9},   //  9
  {0x6B,   0x790,  16},  // 10
  {0x6B,   0x890,  24},  // 11
  {0x6B,   0xA10,  84},  // 12
  {0x6A,   0x700,  8},   // 13
  {0x6A,   0x780,  23},  // 14
  {0x6A,   0x8F0,  15},  // 15
  {0x6A,   0x9E0,  24},  // 16
  {0x69,   0x700,  25},  // 17
  {0x69,   0x890,  9},   // 18
  {0x69,   0x920,  14},  // 19
};
// clang-format on
constexpr uint8_t kPorts[] = {0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E};
constexpr uint64_t kPage = 0x1000;
// A GPIO input with its output buffer off, as the firmware leaves unused pads.
constexpr uint32_t kDw0Default = 0x44000100;
constexpr uint32_t kRxState = 0x002;
constexpr uint32_t kRxDisable = 0x200;

}  // namespace

PchGpio::PchGpio(Board& board) : board_(board) {
  for (uint8_t port : kPorts)
    board_.Memory().AddRegion(kPcrBase | uint64_t{port} << 16, kPage,
                              "pch-pcr-" + std::to_string(port));
  for (uint32_t g = 0; g < sizeof kPadGroups / sizeof kPadGroups[0]; ++g)
    for (uint32_t i = 0; i < kPadGroups[g].pads; ++i)
      StoreDw0(0x08000000 | g << 16 | i, kDw0Default);
  Refresh();
  board_.Memory().Observe(kPcrBase, kPcrBase + 0xFFFFFF, this);
}

uint64_t PchGpio::Dw0Address(uint32_t pad) {
  const uint32_t group = pad >> 16 & 0xFF, index = pad & 0xFF;
  if (group >= sizeof kPadGroups / sizeof kPadGroups[0] || index >= kPadGroups[group].pads)
    return 0;
  return kPcrBase | uint64_t{kPadGroups[group].port} << 16 |
         (kPadGroups[group].padCfg + index * 16u);
}

uint32_t PchGpio::Dw0(uint32_t pad) const {
  const uint64_t a = Dw0Address(pad);
  return a == 0 ? 0 : board_.Memory().Read32(a);
}

void PchGpio::SetDw0(uint32_t pad, uint32_t value) {
  if (StoreDw0(pad, value)) Refresh();
}

bool PchGpio::StoreDw0(uint32_t pad, uint32_t value) {
  const uint64_t a = Dw0Address(pad);
  if (a == 0) return false;
  board_.Memory().Write32(a, value);
  shadow_[pad & 0x00FF00FF] = value;
  return true;
}

void PchGpio::SetWire(uint32_t pad, bool level) {
  wires_[pad & 0x00FF00FF] = level;
  Refresh();
}

// An enabled RX buffer shows the wire.
void PchGpio::Refresh() {
  for (auto& [pad, dw0] : shadow_) {
    uint32_t value = board_.Memory().Read32(Dw0Address(pad));
    if ((value & kRxDisable) == 0) {
      auto wire = wires_.find(pad);
      const bool high = wire != wires_.end() && wire->second;
      value = high ? value | kRxState : value & ~kRxState;
      board_.Memory().Write32(Dw0Address(pad), value);
    }
    dw0 = value;
  }
}

bool PchGpio::RefusesMap(uint64_t address, uint32_t length) {
  return DeviceFaults().Unmappable(address, length);
}

void PchGpio::Unmapped(uint64_t address, uint32_t length) {
  for (auto& [pad, dw0] : shadow_) {
    const uint64_t a = Dw0Address(pad);
    if (a + 4 <= address || address + length <= a) continue;
    const uint32_t now = board_.Memory().Read32(a);
    if (now != dw0)
      board_.Log().RecordDecoded("pch-gpio", kWrite, a, 0x08000000 | pad, now, 4,
                                 board_.Clock().NowMs());
  }
  Refresh();
}

// Section "pch_gpio":
//   "wires": {"0x08050010": 1}          levels on the pads' wires
//   "dw0":   {"0x080B000D": "0x44000200"} DW0 values other than the default
void InstallPchGpio(Board& board, const BoardConfig& config) {
  const nlohmann::json section = config.value("pch_gpio", nlohmann::json::object());
  auto& pads = board.Add<PchGpio>(board);
  pads.DeviceFaults().Load(section);
  auto code = [](const std::string& key) {
    return static_cast<uint32_t>(std::stoul(key, nullptr, 0));
  };
  const nlohmann::json dw0_section = section.value("dw0", nlohmann::json::object());
  for (const auto& [key, v] : dw0_section.items())
    pads.SetDw0(code(key), static_cast<uint32_t>(ConfigNumber(v)));
  const nlohmann::json wires_section = section.value("wires", nlohmann::json::object());
  for (const auto& [key, v] : wires_section.items()) pads.SetWire(code(key), ConfigNumber(v) != 0);
}

}  // namespace vexasim
