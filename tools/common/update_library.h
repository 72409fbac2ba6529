// The firmware update library as a host sees it: loaded from a file, its
// exports resolved by name (the data fields by their addresses).
#pragma once

#include <cstdint>
#include <string>

#include "common/program_files.h"

namespace vexasim {

class UpdateLibrary {
 public:
  // The library of this build's width beside the running program.
  static std::string DefaultPath();
  // Loads `path` afresh; false, with the reason in `error`, when it cannot be
  // loaded or lacks an export.
  bool Load(const std::string& path, std::string* error);
  void Unload() { library_.Close(); }
  // Any other export, or null.
  void* Symbol(const char* name) const { return library_.Symbol(name); }

  uint32_t (*check)(uint8_t* capsule, uintptr_t callback, uint32_t flags) = nullptr;
  uint32_t (*update)(uint8_t* capsule, uintptr_t callback, uint32_t flags) = nullptr;
  uint32_t (*get_image)(uint8_t* buffer, uint32_t* size) = nullptr;
  uint32_t (*sw_version)() = nullptr;

  uint32_t* caller_id = nullptr;
  int32_t* block_count = nullptr;
  char* message = nullptr;  // 128 bytes
  // Board identity published by the library.
  const char* model = nullptr;
  const char* model_string = nullptr;
  const char* customer = nullptr;
  const char* major_version = nullptr;
  const char* minor_version = nullptr;
  const char* date = nullptr;
  const uint32_t* flash_size = nullptr;

 private:
  SharedLibrary library_;
};

}  // namespace vexasim
