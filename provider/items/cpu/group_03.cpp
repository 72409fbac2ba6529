// Group 0x03: processor ratios and voltages, base clock, memory PMIC.
#include "framework/chains.h"
#include "framework/nvram_item.h"
#include "items/cpu/bclk_item.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/ratio_items.h"

namespace vexa {

namespace {

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x03, 0),
    // Mirrors of the stored processor settings; first in the chain so that
    // the processor items built after them can read them when they are built.
    //       id                  class, size, offset
    Internal(0x0300FF13, Make<C_OCMR_AP_ITEM, 1u, 0x02u>),
    Internal(0x0300FF14, Make<C_OCMR_AP_ITEM, 1u, 0x03u>),
    Internal(0x0300FF15, Make<C_OCMR_AP_ITEM, 1u, 0x04u>),
    Internal(0x0300FF16, Make<C_OCMR_AP_ITEM, 1u, 0x05u>),
    Internal(0x0300FF17, Make<C_OCMR_AP_ITEM, 1u, 0x06u>),
    Internal(0x0300FF19, Make<C_OCMR_AP_ITEM, 1u, 0x07u>),
    Internal(0x0300FF1A, Make<C_OCMR_AP_ITEM, 1u, 0x08u>),
    Internal(0x0300FF1B, Make<C_OCMR_AP_ITEM, 1u, 0x09u>),
    Internal(0x0300FF20, Make<C_OCMR_AP_ITEM, 1u, 0x00u>),
    Internal(0x0300FF21, Make<C_OCMR_AP_ITEM, 1u, 0x01u>),
    Internal(0x0300FF23, Make<C_OCMR_AP_ITEM, 1u, 0x0Bu>),
    Internal(0x03FF0001, Make<C_OCMR_ITEM, 1u, 0x35u>),
    Internal(0x03FF0002, Make<C_OCMR_ITEM, 1u, 0x36u>),
    Internal(0x03FF0003, Make<C_OCMR_ITEM, 1u, 0x37u>),
    Internal(0x03FF0004, Make<C_OCMR_ITEM, 1u, 0x38u>),
    Internal(0x03FF0005, Make<C_OCMR_ITEM, 1u, 0x39u>),
    Internal(0x03FF0006, Make<C_OCMR_ITEM, 1u, 0x3Au>),
    Internal(0x03FF0007, Make<C_OCMR_ITEM, 1u, 0x3Bu>),
    Internal(0x03FF0008, Make<C_OCMR_ITEM, 1u, 0x3Cu>),
    Internal(0x03FF0009, Make<C_OCMR_ITEM, 1u, 0x3Du>),
    Internal(0x03FF0011, Make<C_OCMR_ITEM, 1u, 0x47u>),
    Internal(0x03FF0012, Make<C_OCMR_ITEM, 1u, 0x48u>),
    Internal(0x03FF0013, Make<C_OCMR_ITEM, 1u, 0x49u>),
    Internal(0x03FF0014, Make<C_OCMR_ITEM, 1u, 0x4Au>),
    Internal(0x03FF0015, Make<C_OCMR_ITEM, 1u, 0x4Bu>),
    Internal(0x03FF0016, Make<C_OCMR_ITEM, 1u, 0x4Cu>),
    Internal(0x03FF0017, Make<C_OCMR_ITEM, 1u, 0x4Du>),
    Internal(0x03FF0018, Make<C_OCMR_ITEM, 1u, 0x4Eu>),
    Internal(0x03FF0019, Make<C_OCMR_ITEM, 1u, 0x4Fu>),
    Internal(0x03FF0050, Make<C_OCMR_ITEM, 1u, 0x33u>),
    Internal(0x03FF0020, Make<C_OCMR_ITEM, 1u, 0x19Du>),
    //    id          caption                              flags          dflt    min         step count opts     lo hi   class, parameters
    Item({0x03010011, "BCLK Frequency",                    kFlagHardware, 0x1770, 0xFF009C40, 0xA, 0xC289, nullptr, 0, 0}, Make<C_OCMR_ITEM_BCLK>),
    // Processor ratios.
    Item({0x03010060, "CPU Graphics Frequency",            kFlagHardware, 0,      0x02000001, 1,   60,   nullptr, 0, 0}, Make<GT_RATIO_ITEM>),
    Item({0x030600F0, "Physical performance core select",  kFlagHostInfo, 0,      0,          0,   0,    nullptr, 0, 0}, Make<C_CORE_SELECT_ITEM, kPCoreSelect>),
    Item({0x030600F5, "Physical efficient core select",    kFlagHostInfo, 0,      0,          0,   0,    nullptr, 0, 0}, Make<C_CORE_SELECT_ITEM, kECoreSelect>),
    Item({0x030600F9, "Default Performance Core Ratio",    kFlagMonitor,  0,      8,          1,   76,   nullptr, 0, 0}, Make<C_TURBO_RATIO_ITEM, kPCoreDefaultRatio>),
    Item({0x03060013, "Performance Core Ratio",            0,             0,      8,          1,   76,   nullptr, 0, 0}, Make<C_TURBO_RATIO_ITEM, kPCoreRatio>),
    Item({0x03060015, "Efficient Core Ratio",              0,             0,      8,          1,   76,   nullptr, 0, 0}, Make<C_TURBO_RATIO_ITEM, kECoreRatio>),
    Item({0x030600FD, "CPU Cache Ratio",                   0,             0,      8,          1,   76,   nullptr, 0, 0}, Make<C_RING_RATIO_ITEM>),
    Item({0x03060F0A, "AVX Offset",                        kFlagHardware, 0,      0,          1,   31,   nullptr, 0, 0}, Make<C_AVX_OFFSET_ITEM>),
    // Internal voltages: offset, target and mode of one mailbox domain each.
    Item({0x030D0012, "Global Core SVID Voltage",          kFlagHardware, 0,      0,          0,   0,    nullptr, 0, 0}, Make<C_GROUP3_CPU_INTERNAL_VOLTAGE>),
    Item({0x030D0022, "CPU System Agent Voltage",          kFlagHardware, 0,      0,          0,   0,    nullptr, 0, 0}, Make<C_GROUP3_CPU_INTERNAL_VOLTAGE>),
    Item({0x030D0026, "CPU L2 Voltage",                    kFlagHardware, 0,      0,          0,   0,    nullptr, 0, 0}, Make<C_GROUP3_CPU_INTERNAL_VOLTAGE>),
    Item({0x030D0028, "Cache SVID Voltage",                kFlagHardware, 0,      0,          0,   0,    nullptr, 0, 0}, Make<C_GROUP3_CPU_INTERNAL_VOLTAGE>),
    // External rails and memory PMIC items follow here.
};
// clang-format on

}  // namespace

const RegistrationChain kChain03 = Chain(0x03, kLinks);

}  // namespace vexa
