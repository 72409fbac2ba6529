// Hardware-monitor items that other groups name: the fan temperature source
// items select these sensors by id.
#pragma once

#include <stdint.h>

namespace vexa {

constexpr uint32_t kSensorCpuTemperature = 0x06030012;
constexpr uint32_t kSensorMotherboardTemperature = 0x06030020;
constexpr uint32_t kSensorVrmThermistor = 0x06030021;

}  // namespace vexa
