// Group 0x10: boot options.
#include "framework/chains.h"

namespace vexa {

namespace {

constexpr ChainLink kLinks[] = {
    GroupHeader(0x10, 0),
};

}  // namespace

const RegistrationChain kChain10 = Chain(0x10, kLinks);

}  // namespace vexa
