/*
 * Loads the firmware update library at run time and binds its exports to the members of
 * UpdateLibrary, so callers reach its functions and variables through plain pointers. Load must
 * succeed before they are used, and they hold only while the object lives, because the destructor
 * unloads the library. On Windows, small wrappers give the system loader the dlopen interface, so
 * one Load serves both platforms.
 */
#include "update_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "board/program_files.h"

namespace flashtool {

#ifdef _WIN32
// The loader calls used below, on Windows' loader.
namespace {
void* dlopen(const char* path, int) {
  return LoadLibraryA(path);
}
void* dlsym(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
int dlclose(void* handle) {
  // FreeLibrary returns nonzero on success but dlclose returns zero, so the result is turned
  // round.
  return FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : 1;
}
std::string dlerror() {
  return "error " + std::to_string(GetLastError());
}
constexpr int RTLD_NOW = 0;
constexpr int RTLD_LOCAL = 0;
}  // namespace
#endif

UpdateLibrary::~UpdateLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string UpdateLibrary::DefaultPath() {
  return vexasim::BesideProgram(VEXA_FWUPDATE_FILE);
}

bool UpdateLibrary::Load(const std::string& path, std::string* error) {
  // RTLD_NOW makes unresolved functions fail here instead of at a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    *error = std::string("cannot load the firmware update library: ") + dlerror();
    return false;
  }
  bool ok = true;
  // A missing export does not stop the lookup: the others are still bound, and error ends up
  // naming the last one missing.
  auto resolve = [&](const char* name) {
    void* s = dlsym(handle_, name);
    if (s == nullptr) {
      *error = std::string("the firmware update library has no export ") + name;
      ok = false;
    }
    return s;
  };
  check = reinterpret_cast<decltype(check)>(resolve("FWUX_check_bios_image"));
  update = reinterpret_cast<decltype(update)>(resolve("FWUX_update_bios_firmware"));
  get_image = reinterpret_cast<decltype(get_image)>(resolve("FWUX_get_bios_image"));
  sw_version = reinterpret_cast<decltype(sw_version)>(resolve("FWUX_check_bios_sw_version"));
  // For a variable the lookup yields its address inside the library, so a write through caller_id
  // changes the library's own variable.
  caller_id = static_cast<uint32_t*>(resolve("FWUX_caller_id"));
  block_count = static_cast<int32_t*>(resolve("FWUX_block_count"));
  message = static_cast<const char*>(resolve("FWUX_message"));
  model = static_cast<const char*>(resolve("FWUX_mb"));
  model_string = static_cast<const char*>(resolve("FWUX_Model_String"));
  customer = static_cast<const char*>(resolve("FWUX_customer"));
  major_version = static_cast<const char*>(resolve("FWUX_major_version"));
  minor_version = static_cast<const char*>(resolve("FWUX_minor_version"));
  date = static_cast<const char*>(resolve("FWUX_date"));
  flash_size = static_cast<const uint32_t*>(resolve("FWUX_flash_size"));
  return ok;
}

}  // namespace flashtool
