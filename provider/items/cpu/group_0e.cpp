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

// clang-format off
//                                        kind               device                 registers     n  mask  codes                 row rows limit       no access
constexpr VrmCodes kCpuLoadLine      = {VrmKind::kCode,      kVrControllerAddress, {0x0D, 0x0E}, 2, 0xFF, kLoadLineCodes,      1,  8,   7,          kNoIndex, nullptr, nullptr};
// As in the other rows with a code table, the limit is the index of the last row: five rows, limit
// 4. Adding a code means raising both numbers.
constexpr VrmCodes kCpuCurrent       = {VrmKind::kCode,      kVrControllerAddress, {0x19},       1, 0xFF, kCpuCurrentCodes,    1,  5,   4,          kNoIndex, nullptr, nullptr};
constexpr VrmCodes kSwitchingMode    = {VrmKind::kModeOnly,  kVrControllerAddress, {},           0, 0x00, nullptr,             0,  0,   0xFFFFFFFF, kNoIndex, nullptr, nullptr};
constexpr VrmCodes kCpuFixedFreq     = {VrmKind::kCode,      kVrControllerAddress, {0x0B, 0x0C}, 2, 0xFF, kCpuFixedFreqCodes,  1,  6,   5,          kNoIndex, nullptr, nullptr};
// Each row is four codes wide, so index 1 starts at kDutyCodes[4].
constexpr VrmCodes kPowerDuty        = {VrmKind::kPowerDuty, kVrControllerAddress, {},           0, 0x00, kDutyCodes,          4,  2,   1,          kNoIndex, nullptr, nullptr};
// Ten codes make a row, so index 1 starts at kPhaseCodes[10]. The no-access index 3 lies past the
// limit of 1 and is not a table row.
constexpr VrmCodes kPowerPhase       = {VrmKind::kPowerPhase, kVrControllerAddress, {},          0, 0x00, kPhaseCodes,         10, 2,   1,          3,        nullptr, nullptr};
constexpr VrmCodes kGfxLoadLine      = {VrmKind::kCode,      kVrControllerAddress, {0x2E},       1, 0xFF, kLoadLineCodes,      1,  8,   7,          kNoIndex, nullptr, nullptr};
// The graphics current codes have a zero low nibble and so fit the 0xF0 mask; a new code with low
// bits set would not.
constexpr VrmCodes kGfxCurrent       = {VrmKind::kCode,      kVrControllerAddress, {0x37},       1, 0xF0, kGfxCurrentCodes,    1,  5,   4,          kNoIndex, nullptr, nullptr};
constexpr VrmCodes kGfxFixedFreq     = {VrmKind::kCode,      kVrControllerAddress, {0x2D},       1, 0xFF, kGfxFixedFreqCodes,  1,  6,   5,          kNoIndex, nullptr, nullptr};
// Unlike the rows above, this one addresses the MPS2940 and brings its own trace formats. Its
// codes 0x05, 0x01 and 0x00 fit the low-nibble mask.
constexpr VrmCodes kInputLoadLine    = {VrmKind::kCode,      kMps2940Address,      {0x1B},       1, 0x0F, kInputLoadLineCodes, 1,  3,   2,          kNoIndex, kInputLoadLineGet, kInputLoadLineSet};

constexpr VrmStored kIndex = VrmStored::kIndex;
// Both stored forms are in use side by side: power duty at 0x508 takes the plain index, power
// phase at 0x509 the index plus one. Check an item's form before copying its line for a new one.
constexpr VrmStored kIndexPlus1 = VrmStored::kIndexPlus1;

// Captions are passed as a plain pointer, so the count column must match the length of the array
// beside it, and it must not exceed the rows of the code table. Items without captions are
// described by minimum, step and count: 0, 1, 2 gives the values 0 and 1. Stored fields must not
// overlap: a fixed frequency takes two bytes, so 0x504 also uses 0x505.
constexpr ChainLink kLinks[] = {
    GroupHeader(0x0E, 3),
    //    id          caption                                   flags dflt  min   step count options        lo hi    class, {field, size, stored as, codes, graphics}
    Item({0x0E080020, "CPU Load-line Calibration",              0,    0,    0,    0,   7,    kLevels7,      0, 0}, Make<C_VRM_OPTION_ITEM,     VrmOption{0x500, 1, kIndexPlus1, &kCpuLoadLine,   false}>),
    Item({0x0E080021, "CPU Current Capability",                 0,    0,    0,    0,   5,    kCurrents,     0, 0}, Make<C_VRM_OPTION_ITEM,     VrmOption{0x501, 1, kIndexPlus1, &kCpuCurrent,    false}>),
    Item({0x0E070022, "CPU VRM Switching Frequency",            0,    0,    0,    1,   2,    nullptr,       0, 0}, Make<C_VRM_OPTION_ITEM,     VrmOption{0x503, 1, kIndex,      &kSwitchingMode, false}>),
    Item({0x0E010025, "Fixed CPU VRM Switching Frequency",      0,    0x1E, 0x19, 5,   6,    nullptr,       0, 0}, Make<C_VRM_FIXED_FREQ_ITEM, VrmOption{0x504, 2, kIndex,      &kCpuFixedFreq,  false}>),
    Item({0x0E080024, "CPU Power Duty Control",                 0,    0,    0,    0,   2,    kDutyOptions,  0, 0}, Make<C_VRM_OPTION_ITEM,     VrmOption{0x508, 1, kIndex,      &kPowerDuty,     false}>),
    Item({0x0E080026, "CPU Power Phase Control",                0,    0,    0,    0,   2,    kPhaseOptions, 0, 0}, Make<C_VRM_OPTION_ITEM,     VrmOption{0x509, 1, kIndexPlus1, &kPowerPhase,    false}>),
    Item({0x0E08002A, "CPU Graphics Load-line Calibration",     0,    0,    0,    0,   7,    kLevels7,      0, 0}, Make<C_VRM_OPTION_ITEM,     VrmOption{0x50D, 1, kIndexPlus1, &kGfxLoadLine,   true}>),
    Item({0x0E08002B, "CPU Graphics Current Capability",        0,    0,    0,    0,   5,    kCurrents,     0, 0}, Make<C_VRM_OPTION_ITEM,     VrmOption{0x50E, 1, kIndexPlus1, &kGfxCurrent,    true}>),
    Item({0x0E070072, "CPU Graphics VRM Switching Frequency",   0,    0,    0,    1,   2,    nullptr,       0, 0}, Make<C_VRM_OPTION_ITEM,     VrmOption{0x50F, 1, kIndex,      &kSwitchingMode, true}>),
    Item({0x0E010075, "Fixed CPU Graphics Switching Frequency", 0,    0x1E, 0x19, 5,   6,    nullptr,       0, 0}, Make<C_VRM_FIXED_FREQ_ITEM, VrmOption{0x510, 2, kIndex,      &kGfxFixedFreq,  true}>),
    Item({0x0E08002C, "CPU Input Voltage Load-Line Calibration", 0,   0,    0,    0,   3,    kLevels3,      0, 0}, Make<C_VRM_OPTION_ITEM,     VrmOption{0x51C, 1, kIndexPlus1, &kInputLoadLine, false}>),
};
// clang-format on

}  // namespace

// The group number has to agree with the one in GroupHeader and with the top byte of the item ids.
const RegistrationChain kChain0E = Chain(0x0E, kLinks);

}  // namespace vexa
