// Group 0x03: processor ratios and voltages, base clock, memory PMIC.
#include "framework/chains.h"

namespace vexa {

namespace {

constexpr ChainLink kLinks[] = {
    GroupHeader(0x03, 0),
};

}  // namespace

const RegistrationChain kChain03 = Chain(0x03, kLinks);

}  // namespace vexa
