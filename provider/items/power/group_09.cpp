// Group 0x09: overclocking profile.
#include "framework/chains.h"
#include "items/power/profile.h"

namespace vexa {

namespace {

constexpr const char* kHelixOverclockingOptions[] = {
    "Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP",
};

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x09, 1),
    //    id          caption                     flags          dflt min step count options                    lo hi   class, size, offset
    Item({0x09060001, "Customized ratio setting", kFlagHostInfo, 0,   0,  0,   4,    nullptr,                   0, 0}, Make<C_CUSTOM_RATIO_ITEM, 1u, 0x35u>),
    Item(Options(0x09080000, "Helix Overclocking", kHelixOverclockingOptions),                                 Make<C_OC_PROFILE_ITEM, 1u, 0x00u>),
};
// clang-format on

}  // namespace

const RegistrationChain kChain09 = Chain(0x09, kLinks);

}  // namespace vexa
