// The reference board's variable store as the firmware leaves it after a
// defaults load: every variable the setup items read, sized to hold every
// field they use, with the non-zero defaults of the setup pages.
#include <nlohmann/json.hpp>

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
  {"Setup",                                  &kSetupGuid,             0x800},
  {"VexaTideFanSetupData",                   &kSetupGuid,             0x200},
  {"VexaFanSetupFeatures",                   &kSetupGuid,             0x40},
  {"VexaHwmDeviceStatus",                    &kSetupGuid,             0x40},
  {"SetupLedData",                           &kSetupGuid,             0x20},
  {"CpuSetup",                               &kCpuSetupGuid,          0x800},
  {"PchSetup",                               &kPchSetupGuid,          0x800},
  {"SaSetup",                                &kSaSetupGuid,           0x800},
  {"VARSTORE_OCMR_SETTINGS_NAME",            &kOcmrGuid,              0x800},
  {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",    &kOcmrGuid,              0x100},
  {"CpuTempMaxLimit",                        &kCpuTempMaxLimitGuid,   0x4},
  {"OsIndications",                          &kEfiGlobalVariableGuid, 0x8},
};

struct FieldDefault {
  const char* variable;
  uint32_t offset;
  uint32_t size;
  uint32_t value;
};

const FieldDefault kDefaults[] = {
  // variable                                offset  size  value
  {"CpuTempMaxLimit",                        0x000,  4,    100},
};
// clang-format on

}  // namespace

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
  // A variant may change single fields: {"variables": {"Setup": {"0x2": 1}}}
  // (bytes), remove a variable ({"OsIndications": null}) or leave one out.
  const nlohmann::json overrides = config.value("variables", nlohmann::json::object());
  for (const VariableImage& v : kVariables) {
    auto it = overrides.find(v.name);
    if (it == overrides.end()) continue;
    if (it->is_boolean() && !it->get<bool>()) {
      store.Remove(VariableStore::Wide(v.name), *v.guid);
      continue;
    }
    if (!it->is_object()) continue;
    for (const auto& [offset, value] : it->items())
      store.WriteField(VariableStore::Wide(v.name), *v.guid,
                       static_cast<uint32_t>(ConfigNumber(offset)), 1,
                       static_cast<uint32_t>(ConfigNumber(value)));
  }
}

}  // namespace vexasim
