// Group 0x0E: voltage-regulator tuning.
#include "framework/chains.h"

namespace vexa {

namespace {

constexpr ChainLink kLinks[] = {
    GroupHeader(0x0E, 3),
};

}  // namespace

const RegistrationChain kChain0E = Chain(0x0E, kLinks);

}  // namespace vexa
