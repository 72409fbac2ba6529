// Group 0x0E: voltage-regulator tuning.
#include "framework/chains.h"
#include "items/cpu/vr_tuning.h"

namespace vexa {

namespace {

// Shared by the CPU and graphics load-line items. A caption's position is its index into
// kLoadLineCodes, so "Level 1" selects 0xEE and "Level 7" selects 0x22; the eighth code, 0x00, has
// no caption.
constexpr const char* kLevels7[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                    "Level 5", "Level 6", "Level 7"};
constexpr const char* kLevels3[] = {"Level 1", "Level 2", "Level 3"};
// One caption list serves two items whose codes differ: index 2, "120%", is 0x40 in
// kCpuCurrentCodes and 0x80 in kGfxCurrentCodes. Reordering the captions means reordering both
// tables.
constexpr const char* kCurrents[] = {"100%", "110%", "120%", "130%", "140%"};
constexpr const char* kDutyOptions[] = {"K.Sense", "Extreme"};
constexpr const char* kPhaseOptions[] = {"Standard", "Extreme"};

// Register codes by option index. The load-line tables have an eighth code
// beyond the seven options; it can be set and read back.
constexpr uint8_t kLoadLineCodes[] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};
constexpr uint8_t kCpuCurrentCodes[] = {0x20, 0x30, 0x40, 0x50, 0x60};
// Six codes for the six values the item offers: minimum 0x19 (25), step 5 and count 6 give 25 to
// 50, so 25 goes with 0x22 and 35 with 0x66. The codes are not evenly spaced, so they are tabled.
constexpr uint8_t kCpuFixedFreqCodes[] = {0x22, 0x44, 0x66, 0x88, 0x99, 0xBB};
constexpr uint8_t kGfxCurrentCodes[] = {0x60, 0x70, 0x80, 0x90, 0xA0};
constexpr uint8_t kGfxFixedFreqCodes[] = {0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
constexpr uint8_t kInputLoadLineCodes[] = {0x05, 0x01, 0x00};
// Power duty control: registers 0x0F, 0x10, 0x11 and 0x12, one row per index.
constexpr uint8_t kDutyCodes[] = {
    0x33, 0x53, 0x53, 0x53,  // K.Sense
    0x44, 0x44, 0x44, 0x44,  // Extreme
};
// Power phase control: b0..b9, one row per index.
constexpr uint8_t kPhaseCodes[] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x44,  // Standard
    0x20, 0x10, 0x33, 0x33, 0x19, 0x00, 0x00, 0x00, 0x44, 0x44,  // Extreme
};

constexpr const char* kInputLoadLineGet = "MPS2940 VCCIN loadline GetItem value 0x%x  \n";
constexpr const char* kInputLoadLineSet = "MPS2940 VCCIN loadline SetItem index 0x%x bData=%x \n";

constexpr VrmCodes kCpuLoadLine = WithCodes({.regs = {0x0D, 0x0E}}, kLoadLineCodes);
constexpr VrmCodes kCpuCurrent = WithCodes({.regs = {0x19}}, kCpuCurrentCodes);
constexpr VrmCodes kSwitchingMode = {.kind = VrmKind::kModeOnly};
constexpr VrmCodes kCpuFixedFreq = WithCodes({.regs = {0x0B, 0x0C}}, kCpuFixedFreqCodes);
constexpr VrmCodes kPowerDuty = WithCodes({.kind = VrmKind::kPowerDuty, .rowSize = 4}, kDutyCodes);
// Index 3 is taken without touching the controller.
constexpr VrmCodes kPowerPhase =
    WithCodes({.kind = VrmKind::kPowerPhase, .rowSize = 10, .noAccessIndex = 3}, kPhaseCodes);
constexpr VrmCodes kGfxLoadLine = WithCodes({.regs = {0x2E}}, kLoadLineCodes);
// The current capability is bits 7:4 of its register.
constexpr VrmCodes kGfxCurrent = WithCodes({.regs = {0x37}, .mask = 0xF0}, kGfxCurrentCodes);
constexpr VrmCodes kGfxFixedFreq = WithCodes({.regs = {0x2D}}, kGfxFixedFreqCodes);
// The MPS2940's load line is bits 3:0 of its register 0x1B.
constexpr VrmCodes kInputLoadLine = WithCodes({.device = kMps2940Address,
                                               .regs = {0x1B},
                                               .mask = 0x0F,
                                               .getTrace = kInputLoadLineGet,
                                               .setTrace = kInputLoadLineSet},
                                              kInputLoadLineCodes);

constexpr VrmStored kIndex = VrmStored::kIndex;
// Both stored forms are in use side by side: power duty at 0x508 takes the plain index, power
// phase at 0x509 the index plus one. Check an item's form before copying its line for a new one.
constexpr VrmStored kIndexPlus1 = VrmStored::kIndexPlus1;

constexpr ItemRow FixedFrequency(uint32_t id, const char* caption) {
  return {id, caption, 0, 0x1E, 0x19, 5, 6, nullptr, 0, 0};
}
constexpr ItemRow SwitchingMode(uint32_t id, const char* caption) {
  return {id, caption, 0, 0, 0, 1, 2, nullptr, 0, 0};
}

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x0E, 3),
    //   row: id, caption, options                                                   class, {variable field, size, stored as, codes, graphics only}
    Item(Options(0x0E080020, "CPU Load-line Calibration", kLevels7),                Make<C_VRM_OPTION_ITEM,     VrmOption{.offset = 0x500, .size = 1, .stored = kIndexPlus1, .codes = &kCpuLoadLine}>),
    Item(Options(0x0E080021, "CPU Current Capability", kCurrents),                  Make<C_VRM_OPTION_ITEM,     VrmOption{.offset = 0x501, .size = 1, .stored = kIndexPlus1, .codes = &kCpuCurrent}>),
    Item(SwitchingMode(0x0E070022, "CPU VRM Switching Frequency"),                  Make<C_VRM_OPTION_ITEM,     VrmOption{.offset = 0x503, .size = 1, .stored = kIndex,      .codes = &kSwitchingMode}>),
    Item(FixedFrequency(0x0E010025, "Fixed CPU VRM Switching Frequency"),           Make<C_VRM_FIXED_FREQ_ITEM, VrmOption{.offset = 0x504, .size = 2, .stored = kIndex,      .codes = &kCpuFixedFreq}>),
    Item(Options(0x0E080024, "CPU Power Duty Control", kDutyOptions),               Make<C_VRM_OPTION_ITEM,     VrmOption{.offset = 0x508, .size = 1, .stored = kIndex,      .codes = &kPowerDuty}>),
    Item(Options(0x0E080026, "CPU Power Phase Control", kPhaseOptions),             Make<C_VRM_OPTION_ITEM,     VrmOption{.offset = 0x509, .size = 1, .stored = kIndexPlus1, .codes = &kPowerPhase}>),
    Item(Options(0x0E08002A, "CPU Graphics Load-line Calibration", kLevels7),       Make<C_VRM_OPTION_ITEM,     VrmOption{.offset = 0x50D, .size = 1, .stored = kIndexPlus1, .codes = &kGfxLoadLine,   .graphics = true}>),
    Item(Options(0x0E08002B, "CPU Graphics Current Capability", kCurrents),         Make<C_VRM_OPTION_ITEM,     VrmOption{.offset = 0x50E, .size = 1, .stored = kIndexPlus1, .codes = &kGfxCurrent,    .graphics = true}>),
    Item(SwitchingMode(0x0E070072, "CPU Graphics VRM Switching Frequency"),         Make<C_VRM_OPTION_ITEM,     VrmOption{.offset = 0x50F, .size = 1, .stored = kIndex,      .codes = &kSwitchingMode, .graphics = true}>),
    Item(FixedFrequency(0x0E010075, "Fixed CPU Graphics Switching Frequency"),      Make<C_VRM_FIXED_FREQ_ITEM, VrmOption{.offset = 0x510, .size = 2, .stored = kIndex,      .codes = &kGfxFixedFreq,  .graphics = true}>),
    Item(Options(0x0E08002C, "CPU Input Voltage Load-Line Calibration", kLevels3),  Make<C_VRM_OPTION_ITEM,     VrmOption{.offset = 0x51C, .size = 1, .stored = kIndexPlus1, .codes = &kInputLoadLine}>),
};
// clang-format on

}  // namespace

// The group number has to agree with the one in GroupHeader and with the top byte of the item ids.
const RegistrationChain kChain0E = Chain(0x0E, kLinks);

}  // namespace vexa
