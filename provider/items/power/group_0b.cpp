// Group 0x0B: power management.
#include "framework/chains.h"

namespace vexa {

namespace {

constexpr ChainLink kLinks[] = {
    GroupHeader(0x0B, 3),
};

}  // namespace

const RegistrationChain kChain0B = Chain(0x0B, kLinks);

}  // namespace vexa
