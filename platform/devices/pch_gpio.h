// The chipset's GPIO pads: each pad's DW0 configuration register in the
// chipset's private configuration space (0xE0000000 | port id << 16 |
// offset), one 4 KiB page per sideband port. DW0 bit 0 is the TX state
// (output level), bit 1 the RX state (input level), bit 8 TX disable, bit 9
// RX disable. For a pad whose RX buffer is on, the RX state follows the level
// on the pad's wire (SetWire); otherwise it keeps what was last written.
//
// Decoded records: "pch-gpio" op 2 write of a DW0 (seen when the mapping that
// changed it goes): address the DW0's physical address, extra the pad code,
// value the new DW0. Reads leave only the page's map/unmap in the raw log.
// Fault knobs: "unmappable_pages": [page addresses] cannot be mapped.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "board/board.h"

namespace vexasim {

class PchGpio : public Device, public MemoryObserver {
 public:
  static constexpr uint64_t kPcrBase = 0xE0000000;
  enum Op : uint32_t { kWrite = 2 };

  // The "pch_gpio" section of a board description, read once; maps by pad
  // code.
  struct Description {
    std::map<uint32_t, bool> wires;  // the level on the pad's wire
    std::map<uint32_t, uint32_t> dw0;
  };
  static Description Describe(const nlohmann::json& section);

  explicit PchGpio(Board& board);
  const char* Name() const override { return "pch-gpio"; }

  // Physical address of a pad's DW0, or 0 for a pad the chipset lacks.
  static uint64_t Dw0Address(uint32_t pad);
  uint32_t Dw0(uint32_t pad) const;
  void SetDw0(uint32_t pad, uint32_t value);
  // The level on the pad's wire, seen in RX state while RX is enabled.
  void SetWire(uint32_t pad, bool level);

  // {"dw0": {"0x00000000": DW0, ...}}, every pad by its code.
  void SaveVolatile(nlohmann::json& state) const override;
  void LoadVolatile(const nlohmann::json& state) override;

  bool RefusesMap(uint64_t address, uint32_t length) override;
  void Unmapped(uint64_t address, uint32_t length) override;

 private:
  // Every pad of the chipset, in pad code order.
  struct Pad {
    uint64_t address;  // of its DW0
    uint8_t* dw0;      // the DW0 in its port's page
    uint32_t seen;     // the DW0 as last seen
    bool wire;         // the level on its wire
  };
  // The pad's place in pads_, or -1 for a pad the chipset lacks.
  static int PadIndex(uint32_t pad);
  uint32_t Load(const Pad& p) const;
  void Store(const Pad& p, uint32_t value);
  void Refresh();

  Board& board_;
  std::vector<Pad> pads_;
};

}  // namespace vexasim
