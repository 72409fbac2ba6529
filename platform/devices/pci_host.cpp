/*
 * Backs the configuration space of PCI bus 0 with plain memory, so firmware reads and writes it
 * through mappings without a call into the model. The whole bus starts as all ones, which is how
 * an absent function looks, and AddFunction clears one function's page and fills in its identity.
 * InstallPciHost adds the host bridge first, then sets its graphics registers and adds the
 * graphics function if it is enabled.
 */
#include "devices/pci_host.h"

#include <cstring>

#include "devices/installers.h"

namespace vexasim {

PciHost::PciHost(Board& board) : board_(board) {
  // One bus is 32 devices * 8 functions * 4 KiB = 1 MiB.
  auto& bus0 = board.Memory().AddRegion(kWindowBase, kBusBytes, "pcie-config");
  // Absent functions read as all ones.
  std::memset(bus0.bytes.data(), 0xFF, bus0.bytes.size());
  board.Memory().Observe(kWindowBase, kWindowBase + kBusBytes - 1, this);
}

bool PciHost::RefusesMap(uint64_t address, uint32_t length) {
  return DeviceFaults().Unmappable(address, length);
}

void PciHost::AddFunction(uint8_t device, uint8_t function, uint16_t vendor, uint16_t id,
                          uint32_t classCode, uint16_t command) {
  constexpr uint16_t kClassRevision = 0x08;
  constexpr uint8_t kRevision = 0x01;
  uint8_t* space = board_.Memory().Translate(Address(0, device, function, 0), 0x1000);
  // Clears the function's whole page, so registers not set below read as 0 instead of all ones.
  // Anything written to the function earlier is lost.
  std::memset(space, 0, 0x1000);
  // The vendor id is the low half: 0x8086 with device 0xA700 reads as 0xA7008086.
  Write32(device, function, 0, uint32_t{id} << 16 | vendor);
  Write32(device, function, kCommandOffset, command);
  // The class code fills the upper three bytes above the revision: 0x030000 becomes 0x03000001.
  Write32(device, function, kClassRevision, classCode << 8 | kRevision);
}

uint32_t PciHost::Read32(uint8_t device, uint8_t function, uint16_t offset) {
  return board_.Memory().Read32(Address(0, device, function, offset));
}

void PciHost::Write32(uint8_t device, uint8_t function, uint16_t offset, uint32_t value) {
  board_.Memory().Write32(Address(0, device, function, offset), value);
}

PciHost::Graphics PciHost::DescribeGraphics(const nlohmann::json& section) {
  const Graphics defaults;
  return {
      .present = Described(section, "present", defaults.present),
      .vga_disabled = Described(section, "vga_disabled", defaults.vga_disabled),
      .device_enabled = Described(section, "device_enabled", defaults.device_enabled),
      .vendor_id = Described(section, "vendor_id", defaults.vendor_id),
      .device_id = Described(section, "device_id", defaults.device_id),
  };
}

void InstallPciHost(Board& board, const BoardConfig& config) {
  // Without the device its configuration window is not added either.
  if (DescribedAbsent(config, "pci")) return;
  auto& pci = board.Add<PciHost>(board);
  pci.DeviceFaults().Load(SectionOf(config, "pci"), "pci");
  pci.AddFunction(0, 0, 0x8086, 0xA700, PciHost::kClassHostBridge,
                  PciHost::kCommandMemory | PciHost::kCommandBusMaster);
  const PciHost::Graphics gfx = PciHost::DescribeGraphics(SectionOf(config, "graphics"));
  const bool enabled = gfx.present && gfx.device_enabled;
  uint32_t ggc = 0x00000700;  // graphics memory size fields, VGA enabled
  // Setting bit 1 turns 0x700 into 0x702.
  if (gfx.vga_disabled) ggc |= 1u << 1;
  uint32_t deven = 0x00000009;  // host bridge and PEG enabled
  if (enabled) deven |= 1u << 4;
  // These writes must come after AddFunction for 0:0.0, which zeroes the page they land in.
  pci.Write32(0, 0, PciHost::kGraphicsControl, ggc);
  pci.Write32(0, 0, PciHost::kDeviceEnable, deven);
  // A device the host bridge disables drops off the bus: its configuration
  // space reads as all ones.
  if (enabled) {
    pci.AddFunction(2, 0, gfx.vendor_id, gfx.device_id, PciHost::kClassVga,
                    PciHost::kCommandIo | PciHost::kCommandMemory | PciHost::kCommandBusMaster);
  }
}

}  // namespace vexasim
