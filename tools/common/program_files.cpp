/*
 * Finds the running program's folder, builds paths in it, and wraps the system's library loader.
 * The wrapper owns one handle at a time, and null means nothing is loaded.
 */
#include "common/program_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace vexasim {

std::string ProgramDirectory() {
#ifdef _WIN32
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  // A result that fills the buffer means the path was cut short, so it counts as unknown.
  if (n == 0 || n >= sizeof self) return ".";
  const std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/"));
#else
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  // readlink adds no terminator, so the length comes from its result.
  const std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
#endif
}

std::string BesideProgram(const std::string& file) {
#ifdef _WIN32
  return ProgramDirectory() + "\\" + file;
#else
  return ProgramDirectory() + "/" + file;
#endif
}

bool SharedLibrary::Open(const std::string& path, std::string* error) {
  Close();
#ifdef _WIN32
  handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
  if (handle_ == nullptr && error != nullptr)
    *error = path + ": error " + std::to_string(GetLastError());
#else
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the exports from resolving symbols of libraries loaded later.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr && error != nullptr) *error = dlerror();
#endif
  return handle_ != nullptr;
}

void SharedLibrary::Close() {
  if (handle_ == nullptr) return;
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  // Makes a repeated Close harmless, as when the destructor follows an explicit one.
  handle_ = nullptr;
}

void* SharedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

}  // namespace vexasim
