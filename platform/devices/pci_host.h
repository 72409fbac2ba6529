// The chipset's PCI Express configuration window at 0xC0000000 (bus 0 is
// backed), with the host bridge 0:0.0 and the integrated graphics 0:2.0.
//
// Fault knobs (section "pci", "faults"): "unmappable_pages": [a..], pages of
// the configuration window that cannot be mapped.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "board/board.h"

namespace vexasim {

class PciHost : public Device, public MemoryObserver {
 public:
  static constexpr uint64_t kWindowBase = 0xC0000000ull;
  static constexpr uint64_t kBusBytes = 1ull << 20;
  static constexpr uint16_t kGraphicsControl = 0x50;  // GGC, bit 1 VGA disabled
  static constexpr uint16_t kDeviceEnable = 0x54;     // DEVEN, bit 4 device 2

  // The "graphics" section of a board description, read once: the integrated
  // graphics and its function 0:2.0.
  struct Graphics {
    bool present = true;
    bool vga_disabled = false;
    bool device_enabled = true;  // the host bridge enables device 2
    uint16_t vendor_id = 0x8086;
    uint16_t device_id = 0xA780;
  };
  static Graphics DescribeGraphics(const nlohmann::json& section);

  explicit PciHost(Board& board);
  const char* Name() const override { return "pci"; }

  static uint64_t Address(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset) {
    return kWindowBase | uint64_t{bus} << 20 | uint64_t{device} << 15 | uint64_t{function} << 12 |
           offset;
  }
  // What a function is (class, subclass, programming interface) and which
  // of its decoders are on (command register bits).
  static constexpr uint32_t kClassHostBridge = 0x060000;
  static constexpr uint32_t kClassVga = 0x030000;
  static constexpr uint32_t kClassSmbus = 0x0C0500;
  static constexpr uint16_t kCommandOffset = 0x04;
  static constexpr uint16_t kCommandIo = 1u << 0;
  static constexpr uint16_t kCommandMemory = 1u << 1;
  static constexpr uint16_t kCommandBusMaster = 1u << 2;

  // Makes a function present with its vendor and device id, class code and
  // command register.
  void AddFunction(uint8_t device, uint8_t function, uint16_t vendor, uint16_t id,
                   uint32_t classCode, uint16_t command);
  uint32_t Read32(uint8_t device, uint8_t function, uint16_t offset);
  void Write32(uint8_t device, uint8_t function, uint16_t offset, uint32_t value);

  bool RefusesMap(uint64_t address, uint32_t length) override;
  void Unmapped(uint64_t address, uint32_t length) override { (void)address, (void)length; }

 private:
  Board& board_;
};

}  // namespace vexasim
