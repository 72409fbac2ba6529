// Group 0x04: fan control and fan temperature sources.
#include "framework/chains.h"
#include "framework/nvram_item.h"
#include "items/fan/fan_ids.h"
#include "items/fan/fan_items.h"
#include "items/fan/fan_sources.h"

namespace vexa {

namespace {

// The six FanMode entries have flags 0 and a two-value range, 0 and 1; the other Item entries
// carry this flag and leave the range columns at zero. It does not prove register access:
// C_SW_TEMPERATURE_ITEM has it too, yet keeps its value in the object.
constexpr uint32_t kHw = kFlagHardware;

// A fan mode item: the control byte of the header's "VexaTideFanSetupData"
// record at `offset`.
template <uint32_t Offset>
constexpr ItemFactory FanMode = Make<C_TIDEFAN_SETUP_ITEM, 1u, Offset>;

// The multi-source switch looks a list up by this same sum and casts the result to
// C_FAN_SOURCE_LIST without a check, so these ids must stay bound to that class. List 15 gets
// 0x0407008F. Nothing here limits n: the table has to pass 0 to kFanSourceLists - 1, once each.
constexpr ChainLink SourceList(uint32_t n) {
  // A list needs no caption or range because its own GetItem and SetItem only report done. Its ids
  // go in and out through item 0x040D002B, whose SetItem takes fans 1 to 15 and so leaves list 0
  // empty.
  return Internal(kFanSourceListFirst + n, Make<C_FAN_SOURCE_LIST>);
}

// clang-format off
constexpr ChainLink kLinks[] = {
    GroupHeader(0x04, 0x18),
    //    id                    caption                              flags dflt min step count options  lo hi
    Item({0x04070010,           "CPU Fan",                           0,    0,   0,  1,   2,    nullptr, 0, 0}, FanMode<0x00>),
    Item({0x04070070,           "SYS Fan",                           0,    0,   0,  1,   2,    nullptr, 0, 0}, FanMode<0x1C>),
    Item({0x04070060,           "AUX1 Fan",                          0,    0,   0,  1,   2,    nullptr, 0, 0}, FanMode<0x38>),
    Item({0x04070050,           "AUX2 Fan",                          0,    0,   0,  1,   2,    nullptr, 0, 0}, FanMode<0x54>),
    Item({0x04070030,           "AUX3 Fan",                          0,    0,   0,  1,   2,    nullptr, 0, 0}, FanMode<0x70>),
    Item({0x04070040,           "AUX4 Fan",                          0,    0,   0,  1,   2,    nullptr, 0, 0}, FanMode<0x8C>),
    Item({kCpuFanPwmDc,         "CPU fan PWM-DC",                    kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_PWM_DC_ITEM>),
    Item({0x04070078,           "SYS fan PWM-DC",                    kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_PWM_DC_ITEM>),
    Item({0x04070068,           "AUX1 fan PWM-DC",                   kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_PWM_DC_ITEM>),
    Item({0x04070058,           "AUX2 fan PWM-DC",                   kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_PWM_DC_ITEM>),
    Item({0x04070038,           "AUX3 fan PWM-DC",                   kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_PWM_DC_ITEM>),
    Item({0x04070048,           "AUX4 fan PWM-DC",                   kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_PWM_DC_ITEM>),
    Item({0x040D001D,           "CPU Fan Low Speed Control Switch",  kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_LOW_SPEED_SWITCH_ITEM>),
    Item({0x040D007D,           "SYS Fan Low Speed Control Switch",  kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_LOW_SPEED_SWITCH_ITEM>),
    Item({kAux1LowSpeedSwitch,  "AUX1 Fan Low Speed Control Switch", kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_LOW_SPEED_SWITCH_ITEM>),
    Item({0x040D005D,           "AUX2 Fan Low Speed Control Switch", kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_LOW_SPEED_SWITCH_ITEM>),
    Item({0x040D004D,           "AUX4 Fan Low Speed Control Switch", kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_LOW_SPEED_SWITCH_ITEM>),
    Item({kSioFanSource,        "SIO Fan Source",                    kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SIO_FAN_SOURCE_ITEM>),
    Item({0x040D002B,           "TIDE FAN Multi Source Switch",      kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_FAN_MULTI_SOURCE_SWITCH_ITEM>),
    SourceList(0),  SourceList(1),  SourceList(2),  SourceList(3),
    SourceList(4),  SourceList(5),  SourceList(6),  SourceList(7),
    SourceList(8),  SourceList(9),  SourceList(10), SourceList(11),
    SourceList(12), SourceList(13), SourceList(14), SourceList(15),
    Item({kGpuTemperature,      "GPU Temperature",                   kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SW_TEMPERATURE_ITEM>),
    Item({kDramTemperature,     "DRAM Temperature",                  kHw,  0,   0,  0,   0,    nullptr, 0, 0}, Make<C_SW_TEMPERATURE_ITEM>),
};
// clang-format on

}  // namespace

// A new entry in kLinks may need a partner elsewhere: a PWM-DC id without a row in kPwmDcSetup, or
// a low-speed id without one in kLowSpeedSwitches, builds normally but answers kStatusFailed. The
// group number here matches the one in GroupHeader and the top byte of the ids.
const RegistrationChain kChain04 = Chain(0x04, kLinks);

}  // namespace vexa
