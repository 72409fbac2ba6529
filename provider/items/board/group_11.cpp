// Group 0x11: watchdog timer.
#include "framework/chains.h"
#include "items/board/watchdog.h"

namespace vexa {

namespace {

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x11, 0),
    //    id          caption            flags           dflt min step count options  lo hi
    Item({0x11060007, "Watch Dog Timer", kFlagHardware,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_WATCHDOG_ITEM>),
};
// clang-format on

}  // namespace

const RegistrationChain kChain11 = Chain(0x11, kLinks);

}  // namespace vexa
