// Ids of the fan group that other items of the group name.
#pragma once

#include <stdint.h>

namespace vexa {

constexpr uint32_t kCpuFanPwmDc = 0x04060018;
constexpr uint32_t kAux1LowSpeedSwitch = 0x040D006D;
constexpr uint32_t kSioFanSource = 0x04060022;
constexpr uint32_t kGpuTemperature = 0x0406002C;
constexpr uint32_t kDramTemperature = 0x0406002D;
// The sixteen source lists: kFanSourceListFirst + n for list n.
constexpr uint32_t kFanSourceListFirst = 0x04070080;
constexpr uint32_t kFanSourceLists = 16;

}  // namespace vexa
