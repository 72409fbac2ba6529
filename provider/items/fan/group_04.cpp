// Group 0x04: fan control and fan temperature sources.
#include "framework/chains.h"

namespace vexa {

namespace {

constexpr ChainLink kLinks[] = {
    GroupHeader(0x04, 0x18),
};

}  // namespace

const RegistrationChain kChain04 = Chain(0x04, kLinks);

}  // namespace vexa
