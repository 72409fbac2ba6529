#include <cstdlib>

#include "board/board.h"
#include "boards/boards.h"
#include "devices/installers.h"

namespace vexasim {

namespace {

// Installed in this order: the SMI port comes before the firmware services
// that register on it.
constexpr DeviceInstaller kInstallers[] = {
    InstallProcessor,
    InstallPciHost,
    InstallSmiPort,
    InstallAcpiTables,
    InstallGlobalLock,
    InstallVariableStore,
    InstallVariableService,
    // The flash services publish their buffers in the DSDT and keep
    // variables in the variable store: after both.
    InstallCmos,
    InstallPostCodePort,
    InstallFlash,
    InstallFlashServices,
    // The SMBus controller publishes its base in PCI function 0:31.4, so
    // after the PCI host; its devices after it.
    InstallSmbus,
    InstallVrController,
    InstallMps2940,
    InstallRailAdjust,
    InstallPmics,
};

}  // namespace

BoardConfig ReferenceBoardConfig() {
  // A desktop board with a 14th-generation hybrid processor, integrated
  // graphics enabled.
  return R"json({
    "name": "reference",
    "processor": {
      "brand": "Vexa reference processor (hybrid 8P+16E)",
      "cpuid": {
        "0x0": ["0x20", "0x756E6547", "0x6C65746E", "0x49656E69"],
        "0x1": ["0xB0671", "0x00800800", "0x7FFAFBFF", "0xBFEBFBFF"],
        "0x7": ["0x2", "0x239CA7EB", "0x98C027AC", "0xFC1CC410"],
        "0x1A": ["0x40000001", "0x0", "0x0", "0x0"]
      },
      "msr": {
        "0xCE": "0x0008083810012400",
        "0x194": "0x0",
        "0x1AD": "0x3838393939393A3A",
        "0x1AE": "0x2020202020202020"
      }
    },
    "graphics": {
      "present": true,
      "vga_disabled": false,
      "device_enabled": true,
      "vendor_id": "0x8086",
      "device_id": "0xA780"
    },
    "system": {
      "firmware_table_function": true
    },
    "acpi": {
      "rsdp_present": true,
      "rsdp_address": "0xF0020",
      "fadt_signature": "FACP",
      "smi_command_port": "0xB2",
      "pm1a_event_block": "0x1800",
      "extra_rsdt_entries": 3
    },
    "global_lock": {
      "enabled": true,
      "enable_after_ms": 0,
      "firmware_holds_ms": 0
    },
    "variable_service": {
      "present": true,
      "buffer": "0x7FE00000",
      "publish_ramb": true
    },
    "flash": {
      "fail_erase": [],
      "fail_write": []
    },
    "flash_services": {
      "fsvc": true,
      "vsrv": true,
      "policy_active": true,
      "variable_service": true,
      "refuse_verification": false
    },
    "smbus": {
      "present": true,
      "base": "0xEFA0",
      "faults": {}
    },
    "vr_controller": {"present": true, "registers": {}},
    "mps2940": {"present": true, "registers": {}},
    "rail_adjust": {
      "0x10": {"present": true, "registers": {}},
      "0x15": {"present": true, "registers": {}}
    },
    "pmic": {
      "0x48": {"present": false},
      "0x49": {"present": true, "registers": {}},
      "0x4A": {"present": false},
      "0x4B": {"present": true, "registers": {}}
    }
  })json"_json;
}

BoardConfig Variant(const nlohmann::json& patch) {
  BoardConfig config = ReferenceBoardConfig();
  config.merge_patch(patch);
  return config;
}

uint64_t ConfigNumber(const nlohmann::json& value, uint64_t fallback) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    const uint64_t v = std::strtoull(text.c_str(), &end, 0);
    if (end != text.c_str() && *end == '\0') return v;
  }
  return fallback;
}

std::unique_ptr<Board> BuildBoard(const BoardConfig& config) {
  auto board = std::make_unique<Board>();
  board->firmware_table_function =
      config.value("/system/firmware_table_function"_json_pointer, true);
  for (DeviceInstaller install : kInstallers) install(*board, config);
  return board;
}

}  // namespace vexasim
