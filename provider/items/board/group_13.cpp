// Group 0x13: RGB LED switches. This group has no header item.
#include "framework/chains.h"

namespace vexa {

const RegistrationChain kChain13 = {0x13, nullptr, 0};

}  // namespace vexa
