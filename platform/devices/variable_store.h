// The firmware's UEFI variable store (the NVRAM part of the flash): variables
// keyed by UTF-16 name and vendor GUID, each with its bytes and attributes.
// Non-volatile: saved and loaded with the board's state.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board/board.h"

namespace vexasim {

// A vendor GUID in its fields; in memory (little-endian) this is exactly the
// UEFI binary layout.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];

  // "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"; false when the text is not one.
  static bool Parse(const std::string& text, Guid* out);
  std::string ToString() const;
  std::array<uint8_t, 16> Bytes() const;
  static Guid FromBytes(const uint8_t* bytes16);
};
static_assert(sizeof(Guid) == 16, "binary GUID layout");

bool operator==(const Guid& a, const Guid& b);
inline bool operator!=(const Guid& a, const Guid& b) {
  return !(a == b);
}
bool operator<(const Guid& a, const Guid& b);

// Vendor GUIDs of the board's variables.
constexpr Guid kSetupGuid{
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr Guid kOcmrGuid{
    0xA3A3B874, 0x7636, 0x4182, {0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3}};
constexpr Guid kCpuSetupGuid{
    0xB08F97FF, 0xE6E8, 0x4193, {0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32}};
constexpr Guid kPchSetupGuid{
    0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}};
constexpr Guid kSaSetupGuid{
    0x72C5E28C, 0x7783, 0x43A1, {0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4}};
constexpr Guid kCpuTempMaxLimitGuid{
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};
constexpr Guid kEfiGlobalVariableGuid{
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// Attributes of a variable (UEFI).
constexpr uint32_t kVariableNonVolatile = 0x1;
constexpr uint32_t kVariableBootService = 0x2;
constexpr uint32_t kVariableRuntime = 0x4;
constexpr uint32_t kVariableDefaultAttributes =
    kVariableNonVolatile | kVariableBootService | kVariableRuntime;

class VariableStore : public Device {
 public:
  const char* Name() const override { return "variables"; }

  bool Get(const std::u16string& name, const Guid& guid, std::vector<uint8_t>* data,
           uint32_t* attributes) const;
  void Set(const std::u16string& name, const Guid& guid, std::vector<uint8_t> data,
           uint32_t attributes);
  bool Remove(const std::u16string& name, const Guid& guid);
  bool Contains(const std::u16string& name, const Guid& guid) const;
  // Every variable's key, in name order.
  std::vector<std::pair<std::u16string, Guid>> Keys() const;

  // Field access as the variable service performs it: `size` bytes,
  // little-endian, at `offset`. False when the variable is unknown or the
  // field lies beyond its end.
  bool ReadField(const std::u16string& name, const Guid& guid, uint32_t offset, uint32_t size,
                 uint32_t* value) const;
  bool WriteField(const std::u16string& name, const Guid& guid, uint32_t offset, uint32_t size,
                  uint32_t value);

  void SaveState(nlohmann::json& state) const override;
  void LoadState(const nlohmann::json& state) override;

  // UTF-8 <-> UTF-16 for the names (variable names are plain ASCII here).
  static std::u16string Wide(const std::string& text);
  static std::string Narrow(const std::u16string& text);

 private:
  struct Variable {
    std::vector<uint8_t> data;
    uint32_t attributes;
  };
  std::map<std::pair<std::u16string, Guid>, Variable> variables_;
};

}  // namespace vexasim
