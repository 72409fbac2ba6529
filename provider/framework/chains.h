// The registration chain of every item group. Each group's table lives with
// its items; the walk order is fixed in the catalogue.
#pragma once

#include "framework/chain.h"

namespace vexa {

extern const RegistrationChain kChain00;  // framework information
extern const RegistrationChain kChain03;  // processor and memory
extern const RegistrationChain kChain04;  // fans
extern const RegistrationChain kChain06;  // hardware monitor
extern const RegistrationChain kChain09;  // overclocking profile
extern const RegistrationChain kChain0B;  // power management
extern const RegistrationChain kChain0E;  // voltage regulator
extern const RegistrationChain kChain10;  // boot
extern const RegistrationChain kChain11;  // watchdog
extern const RegistrationChain kChain13;  // RGB LED

}  // namespace vexa
