// Group 0x09: overclocking profile.
#include "framework/chains.h"

namespace vexa {

namespace {

constexpr ChainLink kLinks[] = {
    GroupHeader(0x09, 1),
};

}  // namespace

const RegistrationChain kChain09 = Chain(0x09, kLinks);

}  // namespace vexa
