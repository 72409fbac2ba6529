// Group 0x10: boot options.
#include "framework/chains.h"
#include "framework/nvram_item.h"
#include "items/board/boot_items.h"

namespace vexa {

namespace {

constexpr const char* kFastBootOptions[] = {"Disabled", "Auto"};
constexpr const char* kG3BootOptions[] = {"Normal Boot", "Fast Boot"};

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x10, 0),
    //    id          caption               flags dflt min step count options           lo hi   class, size, offset
    Item({0x10070002, "Enter Bios Setting", 0,    0,   0,  1,   2,    nullptr,          0, 0}, Make<C_ENTER_SETUP_ITEM>),
    Item(Options(0x10080003, "Fast Boot", kFastBootOptions),                                                      Make<C_SETUP_ITEM, 1u, 0x002u>),
    Item(Options(0x10080004, "Boot mode afer G3", kG3BootOptions),                                                Make<C_SETUP_ITEM, 1u, 0xD03u>),
};
// clang-format on

}  // namespace

const RegistrationChain kChain10 = Chain(0x10, kLinks);

}  // namespace vexa
