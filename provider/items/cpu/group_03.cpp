// Group 0x03: processor ratios and voltages, base clock, memory PMIC.
#include "framework/chains.h"
#include "framework/nvram_item.h"
#include "items/cpu/bclk_item.h"
#include "items/cpu/cpu_ids.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/pmic_items.h"
#include "items/cpu/rail_voltage.h"
#include "items/cpu/ratio_items.h"

namespace vexa {

namespace {

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x03, 0),
    // Mirrors of the stored processor settings; first in the chain so that
    // the processor items built after them can read them when they are built.
    //       id                  class, size, offset
    Internal(kPCoreDefaultRatioIds[0],  Make<C_OCMR_AP_ITEM, 1u, 0x02u>),
    Internal(kPCoreDefaultRatioIds[1],  Make<C_OCMR_AP_ITEM, 1u, 0x03u>),
    Internal(kPCoreDefaultRatioIds[2],  Make<C_OCMR_AP_ITEM, 1u, 0x04u>),
    Internal(kPCoreDefaultRatioIds[3],  Make<C_OCMR_AP_ITEM, 1u, 0x05u>),
    Internal(kPCoreDefaultRatioIds[4],  Make<C_OCMR_AP_ITEM, 1u, 0x06u>),
    Internal(kPCoreDefaultRatioIds[5],  Make<C_OCMR_AP_ITEM, 1u, 0x07u>),
    Internal(kPCoreDefaultRatioIds[6],  Make<C_OCMR_AP_ITEM, 1u, 0x08u>),
    Internal(kPCoreDefaultRatioIds[7],  Make<C_OCMR_AP_ITEM, 1u, 0x09u>),
    Internal(kPCoreGroupCountId,        Make<C_OCMR_AP_ITEM, 1u, 0x00u>),
    Internal(kECoreGroupCountId,        Make<C_OCMR_AP_ITEM, 1u, 0x01u>),
    Internal(kMinimumECoreRatioId,      Make<C_OCMR_AP_ITEM, 1u, 0x0Bu>),
    Internal(kPCoreRatioModeId,         Make<C_OCMR_ITEM, 1u, 0x35u>),
    Internal(kPCoreStoredRatioIds[0],   Make<C_OCMR_ITEM, 1u, 0x36u>),
    Internal(kPCoreStoredRatioIds[1],   Make<C_OCMR_ITEM, 1u, 0x37u>),
    Internal(kPCoreStoredRatioIds[2],   Make<C_OCMR_ITEM, 1u, 0x38u>),
    Internal(kPCoreStoredRatioIds[3],   Make<C_OCMR_ITEM, 1u, 0x39u>),
    Internal(kPCoreStoredRatioIds[4],   Make<C_OCMR_ITEM, 1u, 0x3Au>),
    Internal(kPCoreStoredRatioIds[5],   Make<C_OCMR_ITEM, 1u, 0x3Bu>),
    Internal(kPCoreStoredRatioIds[6],   Make<C_OCMR_ITEM, 1u, 0x3Cu>),
    Internal(kPCoreStoredRatioIds[7],   Make<C_OCMR_ITEM, 1u, 0x3Du>),
    Internal(kECoreRatioModeId,         Make<C_OCMR_ITEM, 1u, 0x47u>),
    Internal(kECoreStoredRatioIds[0],   Make<C_OCMR_ITEM, 1u, 0x48u>),
    Internal(kECoreStoredRatioIds[1],   Make<C_OCMR_ITEM, 1u, 0x49u>),
    Internal(kECoreStoredRatioIds[2],   Make<C_OCMR_ITEM, 1u, 0x4Au>),
    Internal(kECoreStoredRatioIds[3],   Make<C_OCMR_ITEM, 1u, 0x4Bu>),
    Internal(kECoreStoredRatioIds[4],   Make<C_OCMR_ITEM, 1u, 0x4Cu>),
    Internal(kECoreStoredRatioIds[5],   Make<C_OCMR_ITEM, 1u, 0x4Du>),
    Internal(kECoreStoredRatioIds[6],   Make<C_OCMR_ITEM, 1u, 0x4Eu>),
    Internal(kECoreStoredRatioIds[7],   Make<C_OCMR_ITEM, 1u, 0x4Fu>),
    Internal(kStoredGraphicsRatioId,    Make<C_OCMR_ITEM, 1u, 0x33u>),
    Internal(kMemoryVoltageModeId,      Make<C_OCMR_ITEM, 1u, 0x19Du>),
    //    id              caption                              flags          dflt    min               step count  opts     lo hi   class, parameters
    Item({0x03010011,     "BCLK Frequency",                    kFlagHardware, 0x1770, Khz(40'000),      10,  0xC289, nullptr, 0, 0}, Make<C_OCMR_ITEM_BCLK>),
    // Processor ratios.
    Item({0x03010060,     "CPU Graphics Frequency",            kFlagHardware, 0,      0x02000001,       1,   60,     nullptr, 0, 0}, Make<GT_RATIO_ITEM>),
    Item(HostInfo(kPCoreSelectId, "Physical performance core select"),                                                               Make<C_CORE_SELECT_ITEM, kPCoreSelect>),
    Item(HostInfo(kECoreSelectId, "Physical efficient core select"),                                                                 Make<C_CORE_SELECT_ITEM, kECoreSelect>),
    Item({0x030600F9,     "Default Performance Core Ratio",    kFlagMonitor,  0,      8,                1,   76,     nullptr, 0, 0}, Make<C_TURBO_RATIO_ITEM, kPCoreDefaultRatio>),
    Item({0x03060013,     "Performance Core Ratio",            0,             0,      8,                1,   76,     nullptr, 0, 0}, Make<C_TURBO_RATIO_ITEM, kPCoreRatio>),
    Item({0x03060015,     "Efficient Core Ratio",              0,             0,      8,                1,   76,     nullptr, 0, 0}, Make<C_TURBO_RATIO_ITEM, kECoreRatio>),
    Item({0x030600FD,     "CPU Cache Ratio",                   0,             0,      8,                1,   76,     nullptr, 0, 0}, Make<C_RING_RATIO_ITEM>),
    Item({0x03060F0A,     "AVX Offset",                        kFlagHardware, 0,      0,                1,   31,     nullptr, 0, 0}, Make<C_AVX_OFFSET_ITEM>),
    // Internal voltages: offset, target and mode of one mailbox domain each.
    Item({0x030D0012,     "Global Core SVID Voltage",          kFlagHardware, 0,      0,                0,   0,      nullptr, 0, 0}, Make<C_GROUP3_CPU_INTERNAL_VOLTAGE>),
    Item({0x030D0022,     "CPU System Agent Voltage",          kFlagHardware, 0,      0,                0,   0,      nullptr, 0, 0}, Make<C_GROUP3_CPU_INTERNAL_VOLTAGE>),
    Item({0x030D0026,     "CPU L2 Voltage",                    kFlagHardware, 0,      0,                0,   0,      nullptr, 0, 0}, Make<C_GROUP3_CPU_INTERNAL_VOLTAGE>),
    Item({0x030D0028,     "Cache SVID Voltage",                kFlagHardware, 0,      0,                0,   0,      nullptr, 0, 0}, Make<C_GROUP3_CPU_INTERNAL_VOLTAGE>),
    // External rails. The VR controller's rails have no range of their own:
    // they take the VID or the offset form, whichever mode the controller is
    // in when they are built.
    //    id          caption                        flags          dflt  min         step          count options  lo hi    class, parameters
    Item({0x03020027, "Actual VRM Core Voltage",     kFlagHardware, 0,    0,          0,            0,    nullptr, 0, 0}, Make<C_VRM_RAIL_VOLTAGE,  VrmRail{.offset = 0x14D, .modeRegs = {0x1D, 0x1E}, .vidReg = 0x14, .offsetRegs = {0x07, 0x08, 0x09, 0x0A}}>),
    Item({0x03020019, "Memory Controller Voltage",   kFlagHardware, 0xB,  Mv(1006),   StepMv(10),   0x65, nullptr, 0, 0}, Make<C_MISC_VOLTAGE,      MiscRail{.offset = 0x191, .device = 0x20, .reg = 3}>),
    Item({0x03020034, "CPU Input Voltage",           kFlagHardware, 0x1E, Mv(1500),   StepMv(10),   0x3D, nullptr, 0, 0}, Make<C_MPS2940_VOLTAGE,   Mps2940Rail{.offset = 0x17D, .modeReg = 0xE4, .vccinReg = 0x21, .offsetReg = 0x23}>),
    Item({0x03020035, "CPU 1.8V Small Rail",         kFlagHardware, 0x1E, Mv(1500),   StepMv(10),   0x51, nullptr, 0, 0}, Make<C_MISC_VOLTAGE,      MiscRail{.offset = 0x187, .device = 0x2A, .reg = 1}>),
    Item({0x03020036, "PLL Termination Voltage",     kFlagHardware, 0x19, Mv(800),    StepMv(10),   0x65, nullptr, 0, 0}, Make<C_MISC_VOLTAGE,      MiscRail{.offset = 0x189, .device = 0x20, .reg = 2}>),
    Item({0x03020037, "PCH Core Voltage",            kFlagHardware, 0xC,  Mv(700),    StepMv(10),   0x1F, nullptr, 0, 0}, Make<C_MISC_VOLTAGE,      MiscRail{.offset = 0x208, .device = 0x2A, .reg = 2}>),
    Item({0x03020038, "PCH 1.05V Primary Voltage",   kFlagHardware, 0x19, Mv(800),    StepMv(10),   0x51, nullptr, 0, 0}, Make<C_MISC_VOLTAGE,      MiscRail{.offset = 0x206, .device = 0x2A, .reg = 3}>),
    Item({0x03020039, "PCH 1.8V Primary Voltage",    kFlagHardware, 0,    Mv(1800),   StepMv(100),  4,    nullptr, 0, 0}, Make<C_GPIO_RAIL_VOLTAGE, GpioRail{.offset = 0x20A, .pads = {0x08110015, 0x080E0007}}>),
    Item({0x03020061, "CPU Graphics Voltage",        kFlagHardware, 0,    0,          0,            0,    nullptr, 0, 0}, Make<C_VRM_RAIL_VOLTAGE,  VrmRail{.offset = 0x15F, .modeRegs = {0x39, 0x3A}, .vidReg = 0x32, .offsetRegs = {0x2B, 0x2C}, .graphics = true}>),
    // Memory PMICs, the range in mV, kHz and mA; the fields of the selected
    // module's PMIC.
    //    id             caption                          flags          dflt min   step count options  lo hi   class, field
    Item({0x030E0010,    "SPD HUB VLDO (1.8V)",           kFlagHardware, 0,   1700, 100, 4,    nullptr, 0, 0}, Make<C_PMIC_ITEM, PmicField{.regs = {0x2B},             .shift = 6, .mask = 0x03}>),
    Item({0x030E0014,    "SPD HUB VDDIO (1.0V)",          kFlagHardware, 0,   900,  100, 4,    nullptr, 0, 0}, Make<C_PMIC_ITEM, PmicField{.regs = {0x2B},             .shift = 1, .mask = 0x03}>),
    Item({0x030E0016,    "DRAM VDD Voltage",              kFlagHardware, 0,   800,  5,   128,  nullptr, 0, 0}, Make<C_PMIC_ITEM, PmicField{.regs = {0x21},             .shift = 1, .mask = 0x7F, .stepFollowsMode = true}>),
    Item({0x030E0017,    "DRAM VDDQ Voltage",             kFlagHardware, 0,   800,  5,   128,  nullptr, 0, 0}, Make<C_PMIC_ITEM, PmicField{.regs = {0x25},             .shift = 1, .mask = 0x7F, .stepFollowsMode = true}>),
    Item({0x030E0018,    "DRAM VPP Voltage",              kFlagHardware, 0,   1500, 5,   128,  nullptr, 0, 0}, Make<C_PMIC_ITEM, PmicField{.regs = {0x27},             .shift = 1, .mask = 0x7F}>),
    Item({0x030E0020,    "DRAM VDD Switching Frequency",  kFlagHardware, 0,   750,  250, 4,    nullptr, 0, 0}, Make<C_PMIC_ITEM, PmicField{.regs = {0x29},             .shift = 4, .mask = 0x03}>),
    Item({0x030E0021,    "DRAM VDDQ Switching Frequency", kFlagHardware, 0,   750,  250, 4,    nullptr, 0, 0}, Make<C_PMIC_ITEM, PmicField{.regs = {0x2A},             .shift = 4, .mask = 0x03}>),
    Item({0x030E0023,    "DRAM VPP Switching Frequency",  kFlagHardware, 0,   750,  250, 4,    nullptr, 0, 0}, Make<C_PMIC_ITEM, PmicField{.regs = {0x2A},             .shift = 0, .mask = 0x03}>),
    Item({0x030E0025,    "DRAM Current Capability",       kFlagHardware, 0,   125,  125, 63,   nullptr, 0, 0}, Make<C_PMIC_ITEM, PmicField{.regs = {0x1C, 0x1E, 0x1F}, .shift = 2, .mask = 0x3F, .bias = 1}>),
    Item(HostInfo(0x030E0019,    "does pmic exist"),                                                                Make<C_PMIC_SELECT_ITEM, PmicSelect{.reportsPresence = true}>),
    Item(HostInfo(kPmicSelectId, "pmic select"),                                                                    Make<C_PMIC_SELECT_ITEM, PmicSelect{.reportsPresence = false}>),
};
// clang-format on

}  // namespace

// The range words in kLinks are working parameters, not just display data. For the base clock,
// C_OCMR_ITEM_BCLK multiplies and divides by the step, so it must not be 0, and the host's value
// is an index: the default 0x1770 is 6000, and 6000 * 10 + 40000 gives 100000 kHz. The count
// 0xC289 makes 49800 the last index, or 538000 kHz, which fits the 20-bit frequency field.
// Changing the step changes the frequency each index stands for, so default and count must change
// with it. New mirrors belong ahead of the items that read them during construction.
const RegistrationChain kChain03 = Chain(0x03, kLinks);

}  // namespace vexa
