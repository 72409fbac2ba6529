// Items of group 0x03 that other items of the group read or set: the select
// items and the mirrors of the stored processor settings.
#pragma once

#include <stdint.h>

namespace vexa {

constexpr uint32_t kPCoreSelectId = 0x030600F0;
constexpr uint32_t kECoreSelectId = 0x030600F5;

// Mirrors of VARSTORE_OCMR_SETTINGS_AP_DATA_NAME: what the firmware found.
constexpr uint32_t kPCoreGroupCountId = 0x0300FF20;
constexpr uint32_t kECoreGroupCountId = 0x0300FF21;
constexpr uint32_t kMinimumECoreRatioId = 0x0300FF23;
// Firmware default ratio of P-core groups 0..7 (the id ending in 18 is not
// one of them).
inline constexpr uint32_t kPCoreDefaultRatioIds[8] = {
    0x0300FF13, 0x0300FF14, 0x0300FF15, 0x0300FF16, 0x0300FF17, 0x0300FF19, 0x0300FF1A, 0x0300FF1B};

// Mirrors of VARSTORE_OCMR_SETTINGS_NAME: the stored settings.
constexpr uint32_t kPCoreRatioModeId = 0x03FF0001;
inline constexpr uint32_t kPCoreStoredRatioIds[8] = {
    0x03FF0002, 0x03FF0003, 0x03FF0004, 0x03FF0005, 0x03FF0006, 0x03FF0007, 0x03FF0008, 0x03FF0009};
constexpr uint32_t kECoreRatioModeId = 0x03FF0011;
inline constexpr uint32_t kECoreStoredRatioIds[8] = {
    0x03FF0012, 0x03FF0013, 0x03FF0014, 0x03FF0015, 0x03FF0016, 0x03FF0017, 0x03FF0018, 0x03FF0019};
constexpr uint32_t kStoredGraphicsRatioId = 0x03FF0050;
// The stored memory voltage mode: 2 selects 10 mV steps for VDD and VDDQ.
constexpr uint32_t kMemoryVoltageModeId = 0x03FF0020;

// The memory module selection of the PMIC items.
constexpr uint32_t kPmicSelectId = 0x030E001A;

}  // namespace vexa
