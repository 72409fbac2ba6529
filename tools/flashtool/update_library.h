// The firmware update library as a host sees it: loaded with dlopen, its
// exports resolved by name.
#pragma once

#include <cstdint>
#include <string>

namespace flashtool {

class UpdateLibrary {
 public:
  ~UpdateLibrary();
  // The library of this build's width beside the running program.
  static std::string DefaultPath();
  bool Load(const std::string& path, std::string* error);

  uint32_t (*check)(uint8_t* capsule, uintptr_t callback, uint32_t flags) = nullptr;
  uint32_t (*update)(uint8_t* capsule, uintptr_t callback, uint32_t flags) = nullptr;
  uint32_t (*get_image)(uint8_t* buffer, uint32_t* size) = nullptr;
  uint32_t (*sw_version)() = nullptr;

  uint32_t* caller_id = nullptr;
  volatile int32_t* block_count = nullptr;
  const char* message = nullptr;  // 128 bytes
  // Board identity published by the library.
  const char* model = nullptr;
  const char* model_string = nullptr;
  const char* customer = nullptr;
  const char* major_version = nullptr;
  const char* minor_version = nullptr;
  const char* date = nullptr;
  const uint32_t* flash_size = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace flashtool
