// Group 0x11: watchdog timer.
#include "framework/chains.h"

namespace vexa {

namespace {

constexpr ChainLink kLinks[] = {
    GroupHeader(0x11, 0),
};

}  // namespace

const RegistrationChain kChain11 = Chain(0x11, kLinks);

}  // namespace vexa
