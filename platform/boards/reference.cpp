#include <stdexcept>
#include <string>

#include "board/board.h"
#include "boards/boards.h"
#include "boards/description.h"
#include "common/number.h"
#include "devices/installers.h"
#include "firmware/firmware_start.h"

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
    // Fans, sensors, GPIO and the watchdog.
    InstallSuperIo,
    InstallMonitorBlock,
    InstallPchGpio,
    // The SMBus controller publishes its base in PCI function 0:31.4, so
    // after the PCI host; its devices after it.
    InstallSmbus,
    InstallVrController,
    InstallMps2940,
    InstallRailAdjust,
    InstallPmics,
    InstallFirmwareStartRecord,
};

}  // namespace

// Besides giving defaults, this document is the schema that CheckVariant holds patches against, so
// a new section or section key must be added here before a variant file may name it. Values in
// hexadecimal are written as strings because JSON has no such notation; ConfigNumber turns them
// into numbers. The text is parsed anew on each call, so callers get their own copy, and a syntax
// error in it shows up as an exception at run time, not when compiling.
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
        "0x6": ["0xDFCFF7", "0x2", "0x409", "0x10000"],
        "0x1A": ["0x40000001", "0x0", "0x0", "0x0"]
      },
      "msr": {
        "0xCE": "0x0008083810012400",
        "0x194": "0xE0000",
        "0x1A0": "0x0000000000850089",
        "0x1AD": "0x3838393939393A3A",
        "0x1AE": "0x2020202020202020",
        "0x620": "0x0832",
        "0x606": "0x000A0E03",
        "0x610": "0x000087E8000083E8",
        "0x614": "0x000007E8020803E8",
        "0x650": "0x2C2C2C2C2C2C2C2C"
      },
      "mailbox": {
        "domains": {
          "0": {"max_ratio": "0x55", "ratio_unlocked": true, "voltage_override": true,
                "voltage_offset": true, "vf": "0x0"},
          "1": {"max_ratio": "0x32", "ratio_unlocked": true, "voltage_override": true,
                "voltage_offset": true, "vf": "0x0"},
          "2": {"max_ratio": "0x40", "ratio_unlocked": true, "voltage_override": true,
                "voltage_offset": true, "vf": "0x0"},
          "4": {"max_ratio": "0x0", "ratio_unlocked": false, "voltage_override": true,
                "voltage_offset": true, "vf": "0x0"},
          "5": {"max_ratio": "0x0", "ratio_unlocked": false, "voltage_override": true,
                "voltage_offset": true, "vf": "0x0"}
        },
        "fivr": "0xC",
        "avx": "0x0",
        "bclk_khz": 100000
      },
      "graphics_ratio": {"limit": "0xFF", "max_ratio": "0x2D"},
      "package_power_w": 65,
      "energy_counter": "0x10000000",
      "faults": {}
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
      "rsdp_address": "0xF0020",
      "fadt_signature": "FACP",
      "smi_command_port": "0xB2",
      "pm1a_event_block": "0x1800",
      "extra_rsdt_entries": 3,
      "faults": {}
    },
    "pci": {
      "faults": {}
    },
    "global_lock": {
      "enabled": true,
      "enable_after_ms": 0,
      "faults": {}
    },
    "variable_service": {
      "buffer": "0x7FE00000",
      "publish_ramb": true,
      "faults": {}
    },
    "flash": {
      "faults": {}
    },
    "flash_services": {
      "fsvc": true,
      "vsrv": true,
      "policy_active": true,
      "variable_service": true,
      "verify_signature": true,
      "signing_key": "0x5645584153494D2D424F4152444B4559",
      "faults": {}
    },
    "superio": {
      "pins": {},
      "faults": {}
    },
    "monitor": {
      "temperatures": {"0x71": 45, "0x52": 48, "0x10": 38, "0x12": 41},
      "speeds": {"0x3C": 1250, "0x3E": 1180, "0x3A": 860, "0x40": 0, "0x42": 0, "0x44": 2400,
                 "0x46": 0},
      "bytes": {"0x00": "0x8C", "0x04": "0x7D", "0x01": "0x7D", "0x03": "0xCE", "0x0A": "0x45",
                "0x0D": "0x42"},
      "faults": {}
    },
    "pch_gpio": {
      "wires": {"0x08050010": 1, "0x080B000D": 1, "0x08070011": 0, "0x080B0009": 0,
                "0x08010008": 0, "0x08050015": 1},
      "dw0": {},
      "faults": {}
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
  // Objects merge key by key, a null removes its key, and anything else, lists included, replaces
  // the old value whole. The patch {"pmic": {"0x48": {"present": true}}} changes that one flag and
  // keeps the other three entries, while a patch for one cpuid leaf must give the complete list.
  config.merge_patch(patch);
  return config;
}

uint64_t ConfigNumber(const nlohmann::json& value, uint64_t fallback) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    uint64_t v = 0;
    if (ParseNumber(value.get_ref<const std::string&>(), &v) == NumberText::kNumber) return v;
  }
  return fallback;
}

nlohmann::json SectionOf(const nlohmann::json& description, const char* key) {
  const auto it = description.find(key);
  return it == description.end() || !it->is_object() ? nlohmann::json::object() : *it;
}

bool DescribedAbsent(const BoardConfig& config, const char* section) {
  Faults faults;
  faults.Load(config.value(section, nlohmann::json::object()), section);
  return faults.On("absent");
}

std::unique_ptr<Board> BuildBoard(const BoardConfig& config) {
  std::string error;
  if (!CheckDescription(config, &error)) throw std::invalid_argument(error);
  auto board = std::make_unique<Board>();
  board->firmware_table_function =
      config.value("/system/firmware_table_function"_json_pointer, true);
  board->Memory().MemoryFaults().Load(config.value("memory", nlohmann::json::object()), "memory");
  for (DeviceInstaller install : kInstallers) install(*board, config);
  board->KeepRegistersAsDescribed();
  return board;
}

}  // namespace vexasim
