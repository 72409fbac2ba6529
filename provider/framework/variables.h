// The UEFI variables that items read and write, with their vendor GUIDs in
// the UEFI binary layout (32-bit, 16-bit and 16-bit fields little-endian,
// then eight bytes), as the variable service expects them in a request.
#pragma once

#include <stdint.h>

namespace vexa {

struct VariableGuid {
  uint8_t bytes[16];
};

constexpr VariableGuid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t b0, uint8_t b1,
                                uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                                uint8_t b7) {
  return {{static_cast<uint8_t>(d1), static_cast<uint8_t>(d1 >> 8), static_cast<uint8_t>(d1 >> 16),
           static_cast<uint8_t>(d1 >> 24), static_cast<uint8_t>(d2), static_cast<uint8_t>(d2 >> 8),
           static_cast<uint8_t>(d3), static_cast<uint8_t>(d3 >> 8), b0, b1, b2, b3, b4, b5, b6,
           b7}};
}

// clang-format off
//                                                  data1       data2   data3   data4
inline constexpr VariableGuid SetupGuid =             MakeGuid(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);
inline constexpr VariableGuid OcmrGuid =              MakeGuid(0xA3A3B874, 0x7636, 0x4182, 0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3);
inline constexpr VariableGuid CpuSetupGuid =          MakeGuid(0xB08F97FF, 0xE6E8, 0x4193, 0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32);
inline constexpr VariableGuid PchSetupGuid =          MakeGuid(0x4570B7F1, 0xADE8, 0x4943, 0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84);
inline constexpr VariableGuid SaSetupGuid =           MakeGuid(0x72C5E28C, 0x7783, 0x43A1, 0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4);
inline constexpr VariableGuid CpuTempMaxLimitGuid =   MakeGuid(0x4034591C, 0x48EA, 0x4CDC, 0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2);
inline constexpr VariableGuid EfiGlobalVariableGuid = MakeGuid(0x8BE4DF61, 0x93CA, 0x11D2, 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C);
// clang-format on

// A variable: its UTF-16 name and its vendor.
struct FirmwareVariable {
  const char16_t* name;
  const VariableGuid* guid;
};

// clang-format off
inline constexpr FirmwareVariable kSetupVariable =        {u"Setup",                               &SetupGuid};
inline constexpr FirmwareVariable kTideFanSetupVariable = {u"VexaTideFanSetupData",                &SetupGuid};
inline constexpr FirmwareVariable kFanSetupFeatures =     {u"VexaFanSetupFeatures",                &SetupGuid};
inline constexpr FirmwareVariable kHwmDeviceStatus =      {u"VexaHwmDeviceStatus",                 &SetupGuid};
inline constexpr FirmwareVariable kSetupLedData =         {u"SetupLedData",                        &SetupGuid};
inline constexpr FirmwareVariable kCpuSetupVariable =     {u"CpuSetup",                            &CpuSetupGuid};
inline constexpr FirmwareVariable kPchSetupVariable =     {u"PchSetup",                            &PchSetupGuid};
inline constexpr FirmwareVariable kSaSetupVariable =      {u"SaSetup",                             &SaSetupGuid};
inline constexpr FirmwareVariable kOcmrSettings =         {u"VARSTORE_OCMR_SETTINGS_NAME",         &OcmrGuid};
inline constexpr FirmwareVariable kOcmrApData =           {u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", &OcmrGuid};
inline constexpr FirmwareVariable kCpuTempMaxLimit =      {u"CpuTempMaxLimit",                     &CpuTempMaxLimitGuid};
inline constexpr FirmwareVariable kOsIndications =        {u"OsIndications",                       &EfiGlobalVariableGuid};
// clang-format on

// The field's bytes of a value word the variable service answered: the
// firmware fills only the low `size` bytes and may leave the rest as it likes.
constexpr uint32_t FieldBits(uint32_t word, uint32_t size) {
  return size >= 4 ? word : word & ((1u << (size * 8)) - 1);
}

// One field of a variable through the firmware's variable service, its value
// masked to the field's size; `*done` (a read) and the write's answer tell
// whether the request reached the firmware.
uint32_t ReadVariable(const FirmwareVariable& variable, uint32_t offset, uint32_t size,
                      bool* done = nullptr);
bool WriteVariable(const FirmwareVariable& variable, uint32_t offset, uint32_t size,
                   uint32_t value);

}  // namespace vexa
