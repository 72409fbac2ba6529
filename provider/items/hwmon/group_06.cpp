// Group 0x06: hardware monitor readings.
#include "framework/chains.h"

namespace vexa {

namespace {

constexpr ChainLink kLinks[] = {
    GroupHeader(0x06, 3),
};

}  // namespace

const RegistrationChain kChain06 = Chain(0x06, kLinks);

}  // namespace vexa
