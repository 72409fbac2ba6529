// Ids of group 0x0B that other items of the group reach: the chain's rows and
// the items that call them both use these names.
#pragma once

#include <stdint.h>

namespace vexa {

// Mirrors of the turbo profile fields, stored through by "Set Turbo Profile".
constexpr uint32_t kTurboProfileId = 0x0B24FF00;
constexpr uint32_t kTurboProfileOffId = 0x0B24FF16;

// The power management options, switched together by "Set Power Save
// C-state".
constexpr uint32_t kSpeedStepId = 0x0B070060;
constexpr uint32_t kCpuCStatesId = 0x0B070061;
constexpr uint32_t kPackageCStateLimitId = 0x0B070062;
constexpr uint32_t kPcieNativePmId = 0x0B070063;
constexpr uint32_t kNativeAspmId = 0x0B070064;
constexpr uint32_t kDmiLinkAspmId = 0x0B070065;
constexpr uint32_t kAspmId = 0x0B070066;
constexpr uint32_t kDmiAspmId = 0x0B070067;
constexpr uint32_t kDmiGen3AspmId = 0x0B070068;
constexpr uint32_t kPegAspmId = 0x0B070069;
constexpr uint32_t kHotPlug1Id = 0x0B070070;
constexpr uint32_t kHotPlug2Id = 0x0B070071;
constexpr uint32_t kHotPlug3Id = 0x0B070072;
constexpr uint32_t kHotPlug4Id = 0x0B070073;
constexpr uint32_t kHotPlug5Id = 0x0B070074;
constexpr uint32_t kHotPlug6Id = 0x0B070075;

// Mirrors of the package power fields, read by the package power items.
constexpr uint32_t kStoredLimit2Id = 0x0B24FF84;
constexpr uint32_t kCtdpPowerLimit2Id = 0x0B24FF85;
constexpr uint32_t kCpuGenerationId = 0x0B24FF86;
constexpr uint32_t kSupportedCoresId = 0x0B24FF87;
constexpr uint32_t kSupportedAtomCoresId = 0x0B24FF88;
constexpr uint32_t kStoredLimit1Id = 0x0B24FF89;
constexpr uint32_t kCtdpPowerLimit1Id = 0x0B24FF8A;
constexpr uint32_t kPowerSavingModeId = 0x0B24FF8B;

// The package power items, which set one another.
constexpr uint32_t kPptCtrlId = 0x0B060080;
constexpr uint32_t kPptLimitId = 0x0B060081;
constexpr uint32_t kPptValueId = 0x0B060082;
constexpr uint32_t kPptPsFlagId = 0x0B060083;

}  // namespace vexa
