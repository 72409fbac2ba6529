// Group 0x00: what the plug-in tells the host about itself.
#include "framework/chains.h"

namespace vexa {

namespace {

constexpr ChainLink kLinks[] = {
    // id          caption             flags          default min step count
    GroupHeader(0x00, 0),
    Item({0x00060001, "Item flag", kFlagHostInfo, 0, 0, 0, 0, nullptr, 0, 0},
         Make<C_INFO_ITEM, 0x40u>),
    Item({0x00060008, "Item capability", kFlagHostInfo, 0, 0, 0, 0, nullptr, 0, 0},
         Make<C_INFO_ITEM, 0u>),
    Item({0x00060009, "Item control", kFlagHostInfo, 0, 0, 0, 0, nullptr, 0, 0},
         Make<C_INFO_ITEM, 0u>),
    Item({0x00070005, "New CPU Installed", kFlagHostInfo, 0, 0, 1, 2, nullptr, 0, 0},
         Make<C_INFO_ITEM, 0u>),
    Item({0x0006000C, nullptr, kFlagHostInfo, 0, 0, 0, 0, nullptr, 0, 0},
         Make<C_GROUP_HEADER_ITEM>),
};

}  // namespace

const RegistrationChain kChain00 = Chain(0x00, kLinks);

}  // namespace vexa
