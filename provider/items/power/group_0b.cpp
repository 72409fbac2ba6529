// Group 0x0B: turbo profile, power management options and package power.
#include "framework/chains.h"
#include "framework/nvram_item.h"
#include "items/power/package_power.h"
#include "items/power/power_save.h"
#include "items/power/profile.h"

namespace vexa {

namespace {

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x0B, 3),
    // Mirrors of the turbo profile fields of VARSTORE_OCMR_SETTINGS_NAME.
    Internal(0x0B24FF00, Make<C_OCMR_ITEM, 1u, 0x30u>),  // TurboProfile
    Internal(0x0B24FF16, Make<C_OCMR_ITEM, 1u, 0x31u>),  // TurboProfileOff
    //    id          caption                                 flags          dflt min step count opts     lo hi   class, size, offset
    Item({0x0B060001, "System Performance",                   kFlagHardware, 0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SYSTEM_PERFORMANCE_ITEM>),
    Item({0x0B060024, "Set Turbo Profile",                    0,             0,   0,  1,   3,    nullptr, 0, 0}, Make<C_TURBO_PROFILE>),
    // Power management options: one byte of a setup variable each.
    Item({0x0B070060, "Intel(R) SpeedStep(tm)",               0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_CPU_SETUP_ITEM, 1u, 0x0Au>),
    Item({0x0B070061, "CPU C states",                         0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_CPU_SETUP_ITEM, 1u, 0x15u>),
    Item({0x0B070062, "Package C State Limit",                0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_CPU_SETUP_ITEM, 1u, 0x4Cu>),
    Item({0x0B070063, "PCI Express Native Power Management",  0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SETUP_ITEM, 1u, 0x53u>),
    Item({0x0B070064, "Native ASPM",                          0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SETUP_ITEM, 1u, 0x54u>),
    Item({0x0B070065, "DMI Link ASPM Control",                0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x518u>),
    Item({0x0B070066, "ASPM",                                 0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x11Cu>),
    Item({0x0B070067, "DMI ASPM",                             0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SA_SETUP_ITEM, 1u, 0xAEu>),
    Item({0x0B070068, "DMI Gen3 ASPM",                        0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SA_SETUP_ITEM, 1u, 0xADu>),
    Item({0x0B070069, "PEG - ASPM",                           0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SA_SETUP_ITEM, 1u, 0x37Bu>),
    Item({0x0B070070, "Hot Plug 1",                           0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x53u>),
    Item({0x0B070071, "Hot Plug 2",                           0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x54u>),
    Item({0x0B070072, "Hot Plug 3",                           0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x55u>),
    Item({0x0B070073, "Hot Plug 4",                           0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x56u>),
    Item({0x0B070074, "Hot Plug 5",                           0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x57u>),
    Item({0x0B070075, "Hot Plug 6",                           0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x58u>),
    Item({0x0B060055, "Set Power Save C-state",               kFlagHardware, 0,   0,  0,   0,    nullptr, 0, 0}, Make<C_POWER_SAVE_C_STATE>),
    // Mirrors of the package power fields, read by the package power items.
    Internal(0x0B24FF84, Make<C_OCMR_ITEM, 2u, 0x452u>),    // StoredLimit2
    Internal(0x0B24FF85, Make<C_OCMR_AP_ITEM, 2u, 0x0Eu>),  // CtdpPowerLimit2
    Internal(0x0B24FF86, Make<C_OCMR_AP_ITEM, 1u, 0x10u>),  // CpuGeneration
    Internal(0x0B24FF87, Make<C_OCMR_AP_ITEM, 1u, 0x11u>),  // NumberOfSupportedCores
    Internal(0x0B24FF88, Make<C_OCMR_AP_ITEM, 1u, 0x12u>),  // NumberOfSupportedAtomCores
    Internal(0x0B24FF89, Make<C_OCMR_ITEM, 2u, 0x44Eu>),    // StoredLimit1
    Internal(0x0B24FF8A, Make<C_OCMR_AP_ITEM, 2u, 0x0Cu>),  // CtdpPowerLimit1
    Internal(0x0B24FF8B, Make<C_OCMR_AP_ITEM, 1u, 0x13u>),  // PowerSavingMode
    // Package power: limit mode, limit, measured power, limits-match flag.
    Item({0x0B060080, "PPT Ctrl",                             kFlagHardware, 0,   0,  1,   2,    nullptr, 0, 0}, Make<C_PPT_ITEM>),
    Item({0x0B060081, "PPT Limit[W]",                         kFlagHardware, 0,   0,  1,   4096, nullptr, 0, 0}, Make<C_PPT_ITEM>),
    Item({0x0B060082, "PPT Value[W]",                         0,             0,   0xFF000000, 100, 40951, nullptr, 0, 0}, Make<C_PPT_ITEM>),
    Item({0x0B060083, "PPT PS Flag",                          0,             0,   0,  1,   2,    nullptr, 0, 0}, Make<C_PPT_ITEM>),
};
// clang-format on

}  // namespace

const RegistrationChain kChain0B = Chain(0x0B, kLinks);

}  // namespace vexa
