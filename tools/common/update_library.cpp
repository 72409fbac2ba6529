#include "common/update_library.h"

namespace vexasim {

std::string UpdateLibrary::DefaultPath() {
  return BesideProgram(VEXA_FWUPDATE_FILE);
}

bool UpdateLibrary::Load(const std::string& path, std::string* error) {
  std::string why;
  if (!library_.Open(path, &why)) {
    *error = "cannot load the firmware update library: " + why;
    return false;
  }
  bool ok = true;
  auto resolve = [&](const char* name) {
    void* s = library_.Symbol(name);
    if (s == nullptr) {
      *error = "'" + path + "' is not a firmware update library: it has no export " + name;
      ok = false;
    }
    return s;
  };
  check = reinterpret_cast<decltype(check)>(resolve("FWUX_check_bios_image"));
  update = reinterpret_cast<decltype(update)>(resolve("FWUX_update_bios_firmware"));
  get_image = reinterpret_cast<decltype(get_image)>(resolve("FWUX_get_bios_image"));
  sw_version = reinterpret_cast<decltype(sw_version)>(resolve("FWUX_check_bios_sw_version"));
  caller_id = static_cast<uint32_t*>(resolve("FWUX_caller_id"));
  block_count = static_cast<int32_t*>(resolve("FWUX_block_count"));
  message = static_cast<char*>(resolve("FWUX_message"));
  model = static_cast<const char*>(resolve("FWUX_mb"));
  model_string = static_cast<const char*>(resolve("FWUX_Model_String"));
  customer = static_cast<const char*>(resolve("FWUX_customer"));
  major_version = static_cast<const char*>(resolve("FWUX_major_version"));
  minor_version = static_cast<const char*>(resolve("FWUX_minor_version"));
  date = static_cast<const char*>(resolve("FWUX_date"));
  flash_size = static_cast<const uint32_t*>(resolve("FWUX_flash_size"));
  return ok;
}

}  // namespace vexasim
