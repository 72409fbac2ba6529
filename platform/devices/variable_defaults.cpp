// The reference board's variable store as the firmware leaves it after a
// defaults load: every variable the setup items read, sized to hold every
// field they use, with the non-zero defaults of the setup pages.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "boards/description.h"
#include "common/names.h"
#include "common/number.h"
#include "devices/installers.h"
#include "devices/variable_store.h"

namespace vexasim {

namespace {

struct VariableImage {
  const char* name;
  const Guid* guid;
  uint32_t bytes;
};

// clang-format off
const VariableImage kVariables[] = {
  // name                                    vendor                   size
  {"Setup",                                  &kSetupGuid,             0x1000},
  {"VexaTideFanSetupData",                   &kSetupGuid,             0x100},
  {"VexaFanSetupFeatures",                   &kSetupGuid,             0x10},
  {"VexaHwmDeviceStatus",                    &kSetupGuid,             0x20},
  {"SetupLedData",                           &kSetupGuid,             0x10},
  {"CpuSetup",                               &kCpuSetupGuid,          0x200},
  {"PchSetup",                               &kPchSetupGuid,          0x600},
  {"SaSetup",                                &kSaSetupGuid,           0x400},
  {"VARSTORE_OCMR_SETTINGS_NAME",            &kOcmrGuid,              0x600},
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    &kOcmrGuid,              0x40},
  {"CpuTempMaxLimit",                        &kCpuTempMaxLimitGuid,   0x1},
  {"OsIndications",                          &kEfiGlobalVariableGuid, 0x8},
};

struct FieldDefault {
  const char* variable;
  uint32_t offset;
  uint32_t size;
  uint32_t value;
};

// Fields not listed hold 0.
const FieldDefault kDefaults[] = {
  // variable                                offset  size  value   meaning
  {"CpuSetup",                               0x00A,  1,    1},     // SpeedStep enabled
  {"CpuSetup",                               0x015,  1,    1},     // C states enabled
  {"CpuSetup",                               0x04C,  1,    0xFF},  // package C state limit: auto
  {"Setup",                                  0x053,  1,    1},     // PCIe native power management
  {"PchSetup",                               0x11C,  1,    4},     // root port ASPM: auto
  {"PchSetup",                               0x518,  1,    2},     // DMI link ASPM: L1
  {"SaSetup",                                0x0AD,  1,    2},     // DMI Gen3 ASPM: L1
  {"SaSetup",                                0x0AE,  1,    2},     // DMI ASPM: L1
  {"SaSetup",                                0x37B,  1,    3},     // PEG ASPM: auto
  {"VexaTideFanSetupData",                   0x007,  1,    1},     // CPU fan alarm below 200 RPM
  {"VexaTideFanSetupData",                   0x023,  1,    1},     // chassis fan 1 alarm below 200 RPM
  {"VexaFanSetupFeatures",                   0x000,  1,    1},     // CPU fan detected as PWM
  {"VexaFanSetupFeatures",                   0x001,  1,    1},     // SYS fan detected as PWM
  {"VexaHwmDeviceStatus",                    0x00D,  1,    1},     // chassis fan 1 present
  {"VexaHwmDeviceStatus",                    0x015,  1,    1},     // chassis fan 2 present
  {"CpuTempMaxLimit",                        0x000,  1,    100},   // degrees Celsius
  // Processor facts the firmware leaves for the setup items: 8 P-cores,
  // 16 E-cores in 4 clusters, default P-core ratios as in MSR 0x1AD.
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x000,  1,    8},     // P-core groups
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x001,  1,    4},     // E-core groups
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x002,  1,    0x3A},  // P-core group 0 default ratio
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x003,  1,    0x3A},
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x004,  1,    0x39},
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x005,  1,    0x39},
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x006,  1,    0x39},
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x007,  1,    0x39},
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x008,  1,    0x38},
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x009,  1,    0x38},  // P-core group 7 default ratio
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x00B,  1,    8},     // minimum E-core ratio
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x00C,  2,    125},   // cTDP power limit 1, W
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x00E,  2,    253},   // cTDP power limit 2, W
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x010,  1,    14},    // processor generation
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x011,  1,    8},     // performance cores
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    0x012,  1,    16},    // efficient cores
};
// clang-format on

}  // namespace

uint32_t BoardVariableBytes(const std::string& name, const Guid& guid) {
  for (const VariableImage& v : kVariables)
    if (name == v.name && guid == *v.guid) return v.bytes;
  return 0;
}

// A variant may change single bytes: {"variables": {"Setup": {"0x2": 1}}},
// or leave a variable out ({"OsIndications": false}).
bool CheckVariableOverrides(const nlohmann::json& overrides, const std::string& path,
                            std::string* error) {
  if (!overrides.is_object()) {
    *error = path + ": must be an object of variables by name";
    return false;
  }
  for (const auto& [name, fields] : overrides.items()) {
    const std::string at = path + "." + name;
    const VariableImage* image = nullptr;
    std::vector<std::string> known;
    for (const VariableImage& v : kVariables) {
      known.emplace_back(v.name);
      if (name == v.name) image = &v;
    }
    if (image == nullptr) {
      const std::string nearest = NearestName(name, known, 3);
      *error =
          at + ": unknown variable" + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
      return false;
    }
    if (fields.is_boolean() && !fields.get<bool>()) continue;
    if (!fields.is_object()) {
      *error = at + ": must be false (left out) or an object of bytes by offset";
      return false;
    }
    const std::string last = HexKey(image->bytes - 1, 0);
    for (const auto& [offset, value] : fields.items()) {
      uint64_t o = 0;
      if (ParseNumber(offset, &o) != NumberText::kNumber || o >= image->bytes) {
        *error = at + "." + offset + ": the key must be an offset from 0 to " + last;
        return false;
      }
      if (!CheckWholeNumber(value, 0, 0xFF, at + "." + offset, error)) return false;
    }
  }
  return true;
}

std::map<std::string, VariableOverride> DescribeVariables(const nlohmann::json& section) {
  std::map<std::string, VariableOverride> overrides;
  for (const auto& [name, fields] : section.items()) {
    VariableOverride& o = overrides[name];
    o.left_out = fields.is_boolean() && !fields.get<bool>();
    if (!fields.is_object()) continue;
    for (const auto& [offset, value] : fields.items())
      o.bytes[static_cast<uint32_t>(ConfigNumber(offset))] =
          static_cast<uint8_t>(ConfigNumber(value));
  }
  return overrides;
}

void InstallVariableStore(Board& board, const BoardConfig& config) {
  auto& store = board.Add<VariableStore>();
  for (const VariableImage& v : kVariables)
    store.Set(VariableStore::Wide(v.name), *v.guid, std::vector<uint8_t>(v.bytes, 0),
              kVariableDefaultAttributes);
  for (const VariableImage& v : kVariables) {
    for (const FieldDefault& d : kDefaults)
      if (std::string(d.variable) == v.name)
        store.WriteField(VariableStore::Wide(v.name), *v.guid, d.offset, d.size, d.value);
  }
  const auto overrides = DescribeVariables(SectionOf(config, "variables"));
  for (const VariableImage& v : kVariables) {
    auto it = overrides.find(v.name);
    if (it == overrides.end()) continue;
    if (it->second.left_out) {
      store.Remove(VariableStore::Wide(v.name), *v.guid);
      continue;
    }
    for (const auto& [offset, byte] : it->second.bytes)
      store.WriteField(VariableStore::Wide(v.name), *v.guid, offset, 1, byte);
  }
}

}  // namespace vexasim
