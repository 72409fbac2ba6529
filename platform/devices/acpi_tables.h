// The firmware's ACPI tables in physical memory: the RSDP in the BIOS area
// (0xE0000..0xFFFFF), the RSDT, the FADT, the FACS and a DSDT that publishes
// named 32-bit integers (AML: NameOp 0x08, four name characters, DWordPrefix
// 0x0C, the value) such as the variable service buffer `RAMB`. The same
// tables answer GetSystemFirmwareTable('ACPI', signature).
//
// Fault knobs (section "acpi", "faults"):
//   "rsdp_missing": true          no RSDP in the BIOS area (SetRsdpMissing)
//   "unmappable_pages": [a..]     pages of the BIOS area or the tables that
//                                 cannot be mapped
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"

namespace vexasim {

class AcpiTables : public Device, public MemoryObserver {
 public:
  // Where the firmware puts its tables.
  static constexpr uint64_t kBiosAreaBase = 0xE0000;
  static constexpr uint64_t kBiosAreaSize = 0x20000;
  static constexpr uint64_t kTablesBase = 0x7FF00000;
  static constexpr uint64_t kTablesSize = 0x40000;
  static constexpr uint32_t kRsdtOffset = 0x0000;
  static constexpr uint32_t kFadtOffset = 0x2000;
  static constexpr uint32_t kFacsOffset = 0x3000;
  static constexpr uint32_t kOtherTablesOffset = 0x4000;  // extra RSDT entries
  static constexpr uint32_t kDsdtOffset = 0x20000;
  static constexpr uint32_t kDsdtCapacity = 0x20000;
  static constexpr uint32_t kFirmwareTableProvider = 0x41435049;  // 'ACPI'

  // The "acpi" section of a board description, read once (DescribeAcpi).
  struct Config {
    bool rsdp_present = true;  // the "rsdp_missing" fault leaves it out
    uint32_t rsdp_address = 0xF0020;
    std::string fadt_signature = "FACP";
    uint16_t smi_command_port = 0xB2;
    uint16_t pm1a_event_block = 0x1800;
    // Tables listed in the RSDT before the FADT (the FADT entry stays last).
    uint32_t extra_rsdt_entries = 0;
  };

  AcpiTables(Board& board, const Config& config);
  static Config Describe(const nlohmann::json& section);

  const char* Name() const override { return "acpi"; }

  uint32_t RsdpAddress() const { return config_.rsdp_present ? config_.rsdp_address : 0; }
  // Takes the RSDP out of the BIOS area, or puts it back.
  void SetRsdpMissing(bool missing);
  uint32_t RsdtAddress() const { return Address(kRsdtOffset); }
  uint32_t FadtAddress() const { return Address(kFadtOffset); }
  uint32_t FacsAddress() const { return Address(kFacsOffset); }
  uint32_t DsdtAddress() const { return Address(kDsdtOffset); }
  uint16_t Pm1aEventBlock() const { return config_.pm1a_event_block; }
  uint16_t SmiCommandPort() const { return config_.smi_command_port; }

  // Named 32-bit integers of the DSDT. Setting adds the name or replaces its
  // value; both rebuild the DSDT in place (length, checksum).
  void SetDsdtName(const std::string& name4, uint32_t value);
  void RemoveDsdtName(const std::string& name4);
  bool DsdtName(const std::string& name4, uint32_t* value) const;

  // GetSystemFirmwareTable for provider 'ACPI': copies the table with this
  // signature when it fits and returns its length (0 when unknown).
  uint32_t FirmwareTable(uint32_t signature, void* buffer, uint32_t size) const;

  // Four characters as the little-endian word a table starts with.
  static uint32_t Signature(const char* text4);

  bool RefusesMap(uint64_t address, uint32_t length) override;
  void Unmapped(uint64_t address, uint32_t length) override { (void)address, (void)length; }

 private:
  uint32_t Address(uint32_t offset) const { return static_cast<uint32_t>(kTablesBase + offset); }
  uint8_t* At(uint32_t offset, uint32_t length);
  void BuildRsdp();
  void BuildRsdt();
  void BuildFadt();
  void BuildFacs();
  void BuildDsdt();
  void FinishTable(uint32_t offset);
  uint32_t TableLength(uint32_t offset) const;

  Board& board_;
  Config config_;
  std::vector<std::pair<std::string, uint32_t>> names_;  // in DSDT order
  std::vector<uint32_t> rsdt_entries_;
};

}  // namespace vexasim
