// The order in which the groups are built and registered.
#include "framework/chains.h"

namespace vexa {

const RegistrationChain* const kChains[] = {
    &kChain00, &kChain03, &kChain04, &kChain06, &kChain09,
    &kChain0B, &kChain0E, &kChain10, &kChain11, &kChain13,
};
const uint32_t kChainCount = sizeof kChains / sizeof kChains[0];

}  // namespace vexa
