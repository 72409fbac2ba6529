/*
 * Keeps the chipset's GPIO pads in simulated memory pages that firmware maps and changes directly,
 * without a call into the model per access. The constructor adds the pages, resolves each pad's
 * DW0 and then observes the address range. Writes are found late: when a mapping goes, Unmapped
 * compares each DW0 it covered with the pad's last seen value and logs the differences. Refresh
 * then puts the wire levels back into the RX state bits and takes the result as seen, as it does
 * after each change made through the model.
 */
#include "devices/pch_gpio.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "devices/installers.h"

namespace vexasim {

namespace {

// A run of pads in one port's page: pad_cfg is the offset of the first pad's DW0, and the
// following ones are 16 bytes apart. The order of the rows matters, since a row's place is the
// group number in a pad code.
struct PadGroup {
  uint8_t port;
  uint16_t pad_cfg;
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
// The group reaching furthest has 84 pads from 0xA10 and ends at 0xF50, so every DW0 lies inside
// its port's page.
constexpr uint64_t kGpioPage = 0x1000;
// A GPIO input with its output buffer off, as the firmware leaves unused pads.
constexpr uint32_t kDw0Default = 0x44000100;
constexpr uint32_t kRxState = 0x002;
constexpr uint32_t kRxDisable = 0x200;

}  // namespace

PchGpio::PchGpio(Board& board) : board_(board) {
  // The pages must exist before the loop below translates the pads' addresses into them.
  for (uint8_t port : kPorts)
    board_.Memory().AddRegion(kPcrBase | uint64_t{port} << 16, kGpioPage,
                              "pch-pcr-" + std::to_string(port));
  for (uint32_t g = 0; g < sizeof kPadGroups / sizeof kPadGroups[0]; ++g) {
    for (uint32_t i = 0; i < kPadGroups[g].pads; ++i) {
      const uint64_t a = Dw0Address(g << 16 | i);
      auto* page = board_.Memory().FindRegion("pch-pcr-" + std::to_string(kPadGroups[g].port));
      // The pad reaches its DW0 directly in the port's page, unless another
      // region lies over that address.
      uint8_t* dw0 = board_.Memory().Translate(a, 4);
      if (page == nullptr || dw0 != page->bytes.data() + (a - page->base)) dw0 = nullptr;
      // The pointer is kept for the life of the model, so the page's byte storage must not be
      // moved or resized afterwards.
      pads_.push_back({a, dw0, 0, false});
      Store(pads_.back(), kDw0Default);
      pads_.back().seen = kDw0Default;
    }
  }
  Refresh();
  // Observing starts once pads_ is complete, because Unmapped indexes it by the group table. The
  // 16 MiB range covers every 8-bit port id.
  board_.Memory().Observe(kPcrBase, kPcrBase + 0xFFFFFF, this);
}

// The group is in bits 23:16 and the index in bits 7:0; other bits are ignored, so 0x080B000D and
// 0x000B000D name the same pad. That is group 11, index 13: port 0x6B, offset 0x890 + 13 * 16 =
// 0x960, address 0xE06B0960.
uint64_t PchGpio::Dw0Address(uint32_t pad) {
  const uint32_t group = pad >> 16 & 0xFF, index = pad & 0xFF;
  if (group >= sizeof kPadGroups / sizeof kPadGroups[0] || index >= kPadGroups[group].pads)
    return 0;
  return kPcrBase | uint64_t{kPadGroups[group].port} << 16 |
         (kPadGroups[group].pad_cfg + index * 16u);
}

// Adds the sizes of the groups before the pad's own to its index: group 1, index 2 gives 25 + 2 =
// 27. This matches pads_ only while the constructor fills it in table order.
int PchGpio::PadIndex(uint32_t pad) {
  const uint32_t group = pad >> 16 & 0xFF, index = pad & 0xFF;
  if (group >= sizeof kPadGroups / sizeof kPadGroups[0] || index >= kPadGroups[group].pads)
    return -1;
  uint32_t at = index;
  for (uint32_t g = 0; g < group; ++g) at += kPadGroups[g].pads;
  return static_cast<int>(at);
}

uint32_t PchGpio::Load(const Pad& p) const {
  // A pad without a direct pointer goes through the board's memory by address, so whatever region
  // answers there is used.
  if (p.dw0 == nullptr) return board_.Memory().Read32(p.address);
  uint32_t v;
  std::memcpy(&v, p.dw0, 4);
  return v;
}

void PchGpio::Store(const Pad& p, uint32_t value) {
  if (p.dw0 == nullptr) return board_.Memory().Write32(p.address, value);
  std::memcpy(p.dw0, &value, 4);
}

uint32_t PchGpio::Dw0(uint32_t pad) const {
  const int at = PadIndex(pad);
  return at < 0 ? 0 : Load(pads_[at]);
}

void PchGpio::SetDw0(uint32_t pad, uint32_t value) {
  const int at = PadIndex(pad);
  if (at < 0) return;
  Store(pads_[at], value);
  // Taken as seen, so that a change made by the model is not logged as a firmware write.
  pads_[at].seen = value;
  Refresh();
}

void PchGpio::SetWire(uint32_t pad, bool level) {
  const int at = PadIndex(pad);
  if (at >= 0) pads_[at].wire = level;
  Refresh();
}

// An enabled RX buffer shows the wire.
void PchGpio::Refresh() {
  for (Pad& p : pads_) {
    uint32_t value = Load(p);
    if ((value & kRxDisable) == 0) {
      // With the wire high, the default 0x44000100 becomes 0x44000102; with RX disabled, bit 1
      // stays as written.
      value = p.wire ? value | kRxState : value & ~kRxState;
      Store(p, value);
    }
    p.seen = value;
  }
}

bool PchGpio::RefusesMap(uint64_t address, uint32_t length) {
  return DeviceFaults().Unmappable(address, length);
}

// Works on the mapping's address range. The loop's increment adds the current group's size to `at`
// before stepping g, so `at` stays the place of the group's first pad.
void PchGpio::Unmapped(uint64_t address, uint32_t length) {
  for (uint32_t g = 0, at = 0; g < sizeof kPadGroups / sizeof kPadGroups[0];
       at += kPadGroups[g++].pads) {
    const uint64_t first = pads_[at].address, end = first + kPadGroups[g].pads * 16u;
    // Both ranges are half open, so a mapping that ends where the group starts does not touch it.
    if (end <= address || address + length <= first) continue;
    for (uint32_t i = 0; i < kPadGroups[g].pads; ++i) {
      const Pad& p = pads_[at + i];
      if (p.address + 4 <= address || address + length <= p.address) continue;
      const uint32_t now = Load(p);
      // Only the final value can be seen here: several writes under one mapping give one record,
      // and writing back the old value gives none.
      if (now != p.seen)
        board_.Log().RecordDecoded("pch-gpio", kWrite, p.address, 0x08000000 | g << 16 | i, now, 4,
                                   board_.Clock().NowMs());
    }
  }
  // Must follow the comparison, since it overwrites every `seen`. It also undoes a firmware write
  // to the RX state of a pad whose buffer is on.
  Refresh();
}

// Section "pch_gpio":
//   "wires": {"0x08050010": 1}          levels on the pads' wires
//   "dw0":   {"0x080B000D": "0x44000200"} DW0 values other than the default
PchGpio::Description PchGpio::Describe(const nlohmann::json& section) {
  return {.wires = DescribedMap<uint32_t, bool>(section, "wires"),
          .dw0 = DescribedMap<uint32_t, uint32_t>(section, "dw0")};
}

void InstallPchGpio(Board& board, const BoardConfig& config) {
  const nlohmann::json section = SectionOf(config, "pch_gpio");
  auto& pads = board.Add<PchGpio>(board);
  pads.DeviceFaults().Load(section, "pch_gpio");
  const PchGpio::Description d = PchGpio::Describe(section);
  // Both calls end in Refresh, so a described RX state bit gives way to the wire where the buffer
  // is on.
  for (const auto& [code, dw0] : d.dw0) pads.SetDw0(code, dw0);
  for (const auto& [code, level] : d.wires) pads.SetWire(code, level);
}

// Walks the group table in step with pads_. The wire levels are not part of the state, so a load
// keeps those the pads already have.
void PchGpio::SaveVolatile(nlohmann::json& state) const {
  nlohmann::json& dw0 = state["dw0"] = nlohmann::json::object();
  size_t at = 0;
  for (uint32_t g = 0; g < sizeof kPadGroups / sizeof kPadGroups[0]; ++g)
    for (uint32_t i = 0; i < kPadGroups[g].pads; ++i)
      dw0[HexKey(g << 16 | i, 8)] = Load(pads_[at++]);
}

void PchGpio::LoadVolatile(const nlohmann::json& state) {
  const nlohmann::json& dw0 = state.at("dw0");
  size_t at = 0;
  for (uint32_t g = 0; g < sizeof kPadGroups / sizeof kPadGroups[0]; ++g) {
    for (uint32_t i = 0; i < kPadGroups[g].pads; ++i, ++at) {
      const auto value =
          static_cast<uint32_t>(StateNumber(dw0, HexKey(g << 16 | i, 8), 0xFFFFFFFF, "dw0"));
      Store(pads_[at], value);
      // Marks the restored value as seen; otherwise the next unmapping would log it as a write.
      pads_[at].seen = value;
    }
  }
  // The RX state of a pad whose buffer is on still follows its wire.
  Refresh();
}

}  // namespace vexasim
