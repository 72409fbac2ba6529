// Group 0x13: RGB LED switches. This group has no header item.
#include "framework/chains.h"
#include "items/board/led_switch.h"

namespace vexa {

namespace {

// clang-format off
constexpr ChainLink kLinks[] = {
    //    id          caption              flags dflt min step count options  lo hi   class, size, offset
    Item({0x13060040, "RGB LED S0 Switch", 0,    1,   0,  1,   2,    nullptr, 0, 0}, Make<C_LED_SWITCH_ITEM, 1u, 3u>),
    Item({0x13060044, "RGB LED S5 Switch", 0,    1,   0,  1,   2,    nullptr, 0, 0}, Make<C_LED_SWITCH_ITEM, 1u, 4u>),
};
// clang-format on

}  // namespace

const RegistrationChain kChain13 = Chain(0x13, kLinks);

}  // namespace vexa
