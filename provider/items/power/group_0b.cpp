// Group 0x0B: turbo profile, power management options and package power.
#include "framework/chains.h"
#include "framework/nvram_item.h"
#include "items/power/group_0b_ids.h"
#include "items/power/package_power.h"
#include "items/power/power_save.h"
#include "items/power/profile.h"

namespace vexa {

namespace {

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x0B, 3),
    // Mirrors of the turbo profile fields of VARSTORE_OCMR_SETTINGS_NAME.
    Internal(kTurboProfileId,    Make<C_OCMR_ITEM, 1u, 0x30u>),  // TurboProfile
    Internal(kTurboProfileOffId, Make<C_OCMR_ITEM, 1u, 0x31u>),  // TurboProfileOff
    //    id                  caption                                flags          dflt min step count opts     lo hi   class, size, offset
    Item({0x0B060001,            "System Performance",                  kFlagHardware, 0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SYSTEM_PERFORMANCE_ITEM>),
    Item({0x0B060024,            "Set Turbo Profile",                   0,             0,   0,  1,   3,    nullptr, 0, 0}, Make<C_TURBO_PROFILE>),
    // Power management options: one byte of a setup variable each.
    Item({kSpeedStepId,          "Intel(R) SpeedStep(tm)",              0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_CPU_SETUP_ITEM, 1u, 0x0Au>),
    Item({kCpuCStatesId,         "CPU C states",                        0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_CPU_SETUP_ITEM, 1u, 0x15u>),
    Item({kPackageCStateLimitId, "Package C State Limit",               0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_CPU_SETUP_ITEM, 1u, 0x4Cu>),
    Item({kPcieNativePmId,       "PCI Express Native Power Management", 0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SETUP_ITEM, 1u, 0x53u>),
    Item({kNativeAspmId,         "Native ASPM",                         0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SETUP_ITEM, 1u, 0x54u>),
    Item({kDmiLinkAspmId,        "DMI Link ASPM Control",               0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x518u>),
    Item({kAspmId,               "ASPM",                                0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x11Cu>),
    Item({kDmiAspmId,            "DMI ASPM",                            0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SA_SETUP_ITEM, 1u, 0xAEu>),
    Item({kDmiGen3AspmId,        "DMI Gen3 ASPM",                       0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SA_SETUP_ITEM, 1u, 0xADu>),
    Item({kPegAspmId,            "PEG - ASPM",                          0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SA_SETUP_ITEM, 1u, 0x37Bu>),
    Item({kHotPlug1Id,           "Hot Plug 1",                          0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x53u>),
    Item({kHotPlug2Id,           "Hot Plug 2",                          0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x54u>),
    Item({kHotPlug3Id,           "Hot Plug 3",                          0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x55u>),
    Item({kHotPlug4Id,           "Hot Plug 4",                          0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x56u>),
    Item({kHotPlug5Id,           "Hot Plug 5",                          0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x57u>),
    Item({kHotPlug6Id,           "Hot Plug 6",                          0,             0,   0,  0,   0,    nullptr, 0, 0}, Make<C_PCH_SETUP_ITEM, 1u, 0x58u>),
    Item({0x0B060055,            "Set Power Save C-state",              kFlagHardware, 0,   0,  0,   0,    nullptr, 0, 0}, Make<C_POWER_SAVE_C_STATE>),
    // Mirrors of the package power fields, read by the package power items.
    Internal(kStoredLimit2Id,       Make<C_OCMR_ITEM, 2u, 0x452u>),   // StoredLimit2
    Internal(kCtdpPowerLimit2Id,    Make<C_OCMR_AP_ITEM, 2u, 0x0Eu>), // CtdpPowerLimit2
    Internal(kCpuGenerationId,      Make<C_OCMR_AP_ITEM, 1u, 0x10u>), // CpuGeneration
    Internal(kSupportedCoresId,     Make<C_OCMR_AP_ITEM, 1u, 0x11u>), // NumberOfSupportedCores
    Internal(kSupportedAtomCoresId, Make<C_OCMR_AP_ITEM, 1u, 0x12u>), // NumberOfSupportedAtomCores
    Internal(kStoredLimit1Id,       Make<C_OCMR_ITEM, 2u, 0x44Eu>),   // StoredLimit1
    Internal(kCtdpPowerLimit1Id,    Make<C_OCMR_AP_ITEM, 2u, 0x0Cu>), // CtdpPowerLimit1
    Internal(kPowerSavingModeId,    Make<C_OCMR_AP_ITEM, 1u, 0x13u>), // PowerSavingMode
    // Package power: limit mode, limit, measured power, limits-match flag.
    Item({kPptCtrlId,    "PPT Ctrl",                             kFlagHardware, 0,   0,  1,   2,    nullptr, 0, 0}, Make<C_PPT_ITEM>),
    Item({kPptLimitId,   "PPT Limit[W]",                         kFlagHardware, 0,   0,  1,   4096, nullptr, 0, 0}, Make<C_PPT_ITEM>),
    Item({kPptValueId,   "PPT Value[W]",                         0,             0,   0xFF000000, 100, 40951, nullptr, 0, 0}, Make<C_PPT_ITEM>),
    Item({kPptPsFlagId,  "PPT PS Flag",                          0,             0,   0,  1,   2,    nullptr, 0, 0}, Make<C_PPT_ITEM>),
};
// clang-format on

}  // namespace

// Ties the rows to their classes. An offset has meaning only together with its row's class: 0x53
// appears with both C_SETUP_ITEM and C_PCH_SETUP_ITEM. The internal rows are reached by id from
// code: C_TURBO_PROFILE forwards its writes to the two turbo mirrors, and each C_PPT_ITEM reads
// the power mirrors while it is constructed. The four PPT rows share one class that branches on
// the id, so a new id there also needs a case in its GetItem and SetItem. The PPT limit and value
// ranges are set again in that constructor: 4095 / 1 + 1 = 4096 and 4095000 / 100 + 1 = 40951 must
// stay equal to the counts here.
const RegistrationChain kChain0B = Chain(0x0B, kLinks);

}  // namespace vexa
