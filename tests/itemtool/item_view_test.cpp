// How the item tool shows and reads values, from hand-made descriptors of
// every kind of item.
#include "item_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "item_json.h"
#include "value_format.h"
#include "value_parse.h"

namespace {

using itemtool::FormatRange;
using itemtool::FormatValue;
using itemtool::Kind;
using itemtool::KindOf;
using itemtool::ParseValue;

// Feeds constant, hand-made ItemInfo descriptors through the item view functions and compares the
// text, JSON and parsed values with literals. A range item's words turn an index into a value as
// minimum + index * step, and the tables check that arithmetic in both directions: FormatValue and
// FormatRange print it, ParseValue goes back from typed text. Later tests do the same for readings
// that carry a buffer of sub-item records. The base clock is a setting that lasts from call to
// call, so the test that sets it also clears it.
const char* const kHelixOptions[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};
// The position in the list is the item's value, so Auto is 1 here but 0 in the list above. A
// descriptor's count has to match its list: 2 here, 6 above with the two null gaps counted.
const char* const kFastBootOptions[] = {"Disabled", "Auto"};

// id, caption, flags, default, minimum, step, count, options, low, high
const ItemInfo kBclk{0x03010011, "BCLK Frequency", 0x08000000, 6000, 0xFF009C40, 10,
                     49801,      nullptr,          0,          0};
const ItemInfo kMemoryControllerVoltage{
    0x03020019, "Memory Controller Voltage", 0x08000000, 11, 0xFE0188F8, 1000, 101, nullptr, 0, 0};
const ItemInfo kPch18Voltage{
    0x03020039, "PCH 1.8V Primary Voltage", 0x08000000, 0, 0xFE02BF20, 10000, 4, nullptr, 0, 0};
const ItemInfo kGraphicsFrequency{
    0x03010060, "CPU Graphics Frequency", 0x08000000, 0, 0x02000001, 1, 60, nullptr, 0, 0};
const ItemInfo kCoreRatio{0x03060013, "Performance Core Ratio", 0, 0, 8, 1, 76, nullptr, 0, 0};
const ItemInfo kAvxOffset{0x03060F0A, "AVX Offset", 0x08000000, 0, 0, 1, 31, nullptr, 0, 0};
const ItemInfo kCustomRatio{
    0x09060001, "Customized ratio setting", 0x40000000, 0, 0, 0, 4, nullptr, 0, 0};
const ItemInfo kSignedOffset{0x030D0012, "Offset", 0, 0, 0xFFFC19, 1, 1999, nullptr, 0, 0};
const ItemInfo kHelix{0x09080000, "Helix Overclocking", 0, 0, 0, 0, 6, kHelixOptions, 0, 0};
const char* const kLevelOptions[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                     "Level 5", "Level 6", "Level 7"};
const ItemInfo kLoadLine{0x0E080020, "CPU Load-line Calibration", 0, 0, 0, 0, 7, kLevelOptions, 0,
                         0};
const ItemInfo kFastBoot{0x10080003, "Fast Boot", 0, 0, 0, 0, 2, kFastBootOptions, 0, 0};
const ItemInfo kLedSwitch{0x13060040, "RGB LED S0 Switch", 0, 1, 0, 1, 2, nullptr, 0, 0};
// A sensor's value is the reading itself, here in tenths of a degree, and not an index: 455 is
// 45.5. The last two words are the limits, and the count agrees with them, since 350 + 700 = 1050.
const ItemInfo kCpuTemperature{0x06030012, "CPU", 0x20000000, 750, 350, 1, 701, nullptr, 350, 1050};
const ItemInfo kCpuFan{0x06040013, "CPU Fan", 0x20000000, 0, 200, 1, 7001, nullptr, 200, 7200};
const ItemInfo k12Volt{0x06020080, "+12V", 0x20000000, 0, 10800, 1, 2401, nullptr, 10800, 13200};
// With the range words all 0 the value is a raw 32-bit number without limits. The header below has
// a null caption as well, so code that prints captions must cope with null.
const ItemInfo kItemFlag{0x00060001, "Item flag", 0x40000000, 0, 0, 0, 0, nullptr, 0, 0};
const ItemInfo kHeader{0x040600A0, nullptr, 0x40000000, 0x18, 0, 0, 0, nullptr, 0, 0};

struct KindCase {
  const ItemInfo* info;
  Kind kind;
};

// The kind comes from several words together: a list of options, two states counted from 0 by 1,
// the 0x20000000 flag on these sensors, or range words that are all 0. Flags of 0 settle nothing,
// as the core ratio, the options items and the LED switch share them.
TEST(ItemKind, FollowsTheDescriptorWords) {
  const KindCase cases[] = {
      {&kBclk, Kind::kRange},
      {&kMemoryControllerVoltage, Kind::kRange},
      {&kCoreRatio, Kind::kRange},
      {&kHelix, Kind::kOptions},
      {&kFastBoot, Kind::kOptions},
      {&kLedSwitch, Kind::kTwoState},
      {&kCpuTemperature, Kind::kSensor},
      {&kCpuFan, Kind::kSensor},
      {&k12Volt, Kind::kSensor},
      {&kItemFlag, Kind::kRaw},
      {&kHeader, Kind::kRaw},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOf(*c.info), c.kind) << c.info->caption;
}

struct FormatCase {
  const ItemInfo* info;
  int32_t value;
  const char* text;
};

TEST(ItemValueFormat, ShowsWhatTheValueStandsFor) {
  // The degree sign is split from the C because a hex escape takes in all the hex digits that
  // follow, so the C would become part of the escape. The value -5 checks that the sign survives
  // when the whole part is 0, as in -0.5.
  const FormatCase cases[] = {
      // range items with a unit the tool knows: kHz shown in MHz, 10 uV in V
      {&kBclk, 6000, "100.00 MHz (index 6000)"},
      {&kBclk, 0, "40.00 MHz (index 0)"},
      {&kBclk, 1, "40.01 MHz (index 1)"},
      {&kBclk, 49800, "538.00 MHz (index 49800)"},
      {&kBclk, 49801, "538.01 MHz (index 49801, out of range)"},
      {&kMemoryControllerVoltage, 0, "1.006 V (index 0)"},
      {&kMemoryControllerVoltage, 11, "1.116 V (index 11)"},
      {&kPch18Voltage, 3, "2.10 V (index 3)"},
      // a unit code the tool does not interpret is shown raw
      {&kGraphicsFrequency, 5, "6 (index 5, unit code 0x02)"},
      // plain numbers: the index only where it differs from the value
      // ratios as multipliers (the clock they give once the base clock is known)
      {&kCoreRatio, 45, "53x (index 45)"},
      {&kAvxOffset, 3, "3"},
      {&kCustomRatio, 2, "2"},  // a count without a step: indices only
      {&kCustomRatio, 4, "4 (out of range)"},
      {&kSignedOffset, 0, "-999 (index 0)"},
      {&kSignedOffset, 1049, "50 (index 1049)"},
      // options, with null entries and indices outside the list
      {&kHelix, 0, "Auto"},
      {&kHelix, 3, "Profile"},
      {&kHelix, 5, "Memory EPP"},
      {&kHelix, 2, "2 (no caption)"},
      {&kHelix, 4, "4 (no caption)"},
      {&kHelix, 6, "6 (not an option)"},
      {&kHelix, -1, "-1 (not an option)"},
      {&kFastBoot, 1, "Auto"},
      // two-state
      {&kLedSwitch, 0, "off"},
      {&kLedSwitch, 1, "on"},
      {&kLedSwitch, 2, "2 (neither 0 nor 1)"},
      // sensor readings are the value itself
      {&kCpuTemperature, 455,
       "45.5 \xC2\xB0"
       "C"},
      {&kCpuTemperature, 400,
       "40.0 \xC2\xB0"
       "C"},
      {&kCpuTemperature, -5,
       "-0.5 \xC2\xB0"
       "C"},
      {&kCpuTemperature, -1280,
       "-128.0 \xC2\xB0"
       "C"},
      {&kCpuFan, 1234, "1234 rpm"},
      {&k12Volt, 12096, "12096 mV"},
      // all range words 0: the raw value
      {&kItemFlag, 0x40, "64 (0x40)"},
      {&kItemFlag, 0, "0"},
      {&kItemFlag, -1, "-1 (0xFFFFFFFF)"},
      {&kHeader, 0x18, "24 (0x18)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatValue(*c.info, c.value), c.text)
        << itemtool::CaptionText(*c.info) << " value " << c.value;
}

struct RangeCase {
  const ItemInfo* info;
  const char* text;
};

// A range ends at minimum + (count - 1) * step: 40000 + 49800 * 10 = 538000 kHz in the first row.
// Null options are left out but the others keep their numbers, so the Helix list goes from 1 to 3.
// A raw item gives an empty string.
TEST(ItemRangeFormat, ShowsTheValuesTheItemTakes) {
  const RangeCase cases[] = {
      {&kBclk,
       "40.00 MHz .. 538.00 MHz, step 0.01 MHz (index 0..49800); default 100.00 MHz (index 6000)"},
      {&kMemoryControllerVoltage,
       "1.006 V .. 2.006 V, step 0.01 V (index 0..100); default 1.116 V (index 11)"},
      {&kGraphicsFrequency,
       "1 .. 60, step 1 (index 0..59) [unit code 0x02]; default 1 (index 0, unit code 0x02)"},
      {&kAvxOffset, "0 .. 30; default 0"},
      {&kCustomRatio, "0 .. 3; default 0"},
      {&kHelix, "0 Auto, 1 Manual, 3 Profile, 5 Memory EPP; default Auto"},
      {&kLedSwitch, "off, on; default on"},
      {&kCpuTemperature,
       "limit 35.0 \xC2\xB0"
       "C .. 105.0 \xC2\xB0"
       "C, default 75.0 \xC2\xB0"
       "C"},
      {&kCpuFan, "limit 200 rpm .. 7200 rpm, default 0 rpm"},
      {&kItemFlag, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRange(*c.info), c.text) << c.info->caption;
}

struct ParseCase {
  const ItemInfo* info;
  const char* text;
  bool ok;
  int32_t value;       // when ok
  const char* reason;  // part of the message when not
};

TEST(ItemValueParse, ReadsValuesAsTheListingShowsThemAndIndicesOnlyWhenSaidSo) {
  itemtool::SetBaseClockKhz(100000);
  const ParseCase cases[] = {
      // the frequency as the listing shows it (MHz), in either unit, or
      // an index in its explicit form
      {&kBclk, "100", true, 6000, ""},
      {&kBclk, "100.5", true, 6050, ""},
      {&kBclk, "index:6000", true, 6000, ""},
      {&kBclk, "INDEX: 0x10", true, 16, ""},
      {&kBclk, "100 MHz", true, 6000, ""},
      {&kBclk, "100.00MHz", true, 6000, ""},
      {&kBclk, " 100000 kHz ", true, 6000, ""},
      {&kBclk, "538 mhz", true, 49800, ""},
      {&kBclk, "40.005 MHz", false, 0, "not a step"},
      {&kBclk, "100.0001 MHz", false, 0, "finer than"},
      {&kBclk, "39.99 MHz", false, 0, "out of range"},
      {&kBclk, "538.01 MHz", false, 0, "out of range"},
      {&kBclk, "6000", false, 0, "6000.00 MHz is out of range (range 40.00 MHz .. 538.00 MHz"},
      {&kBclk, "index:49801", false, 0, "out of range"},
      {&kBclk, "-1", false, 0, "out of range"},
      {&kBclk, "100 V", false, 0, "unknown unit"},
      {&kBclk, "fast", false, 0, "neither a value"},
      // voltages in V (as listed) or mV
      {&kMemoryControllerVoltage, "1.116", true, 11, ""},
      {&kMemoryControllerVoltage, "1.116 V", true, 11, ""},
      {&kMemoryControllerVoltage, "1116mV", true, 11, ""},
      {&kMemoryControllerVoltage, "2.006 V", true, 100, ""},
      {&kMemoryControllerVoltage, "1.1165 V", false, 0, "not a step"},
      {&kMemoryControllerVoltage, "2.1 V", false, 0, "out of range"},
      {&kMemoryControllerVoltage, "1", false, 0, "1.00 V is out of range (range 1.006 V"},
      // a ratio as its multiplier, or the clock it gives at 100 MHz
      {&kCoreRatio, "45", true, 37, ""},
      {&kCoreRatio, "45x", true, 37, ""},
      {&kCoreRatio, "4500 MHz", true, 37, ""},
      {&kCoreRatio, "index:45", true, 45, ""},
      {&kCoreRatio, "84", false, 0, "84x is out of range (range 8 .. 83"},
      {&kCoreRatio, "4550 MHz", false, 0, "no multiple of the base clock 100.00 MHz"},
      {&kCoreRatio, "45 V", false, 0, "neither a multiplier"},
      // a plain range takes the number it lists
      {&kCustomRatio, "3", true, 3, ""},
      {&kCustomRatio, "4", false, 0, "out of range"},
      {&kGraphicsFrequency, "60", true, 59, ""},
      {&kGraphicsFrequency, "61", false, 0, "out of range"},
      // options by caption (exact, then ignoring case), by the number a
      // caption ends in, or by an offered index in its explicit form
      {&kHelix, "Profile", true, 3, ""},
      {&kHelix, "memory epp", true, 5, ""},
      {&kHelix, "index:1", true, 1, ""},
      {&kHelix, "1", false, 0, "no option is named 1"},
      {&kHelix, "index:2", false, 0, "not offered"},
      {&kHelix, "index:6", false, 0, "not offered"},
      {&kHelix, "Turbo", false, 0, "not an option"},
      {&kLoadLine, "5", true, 4, ""},
      {&kLoadLine, "Level 5", true, 4, ""},
      {&kLoadLine, "index:5", true, 5, ""},
      {&kLoadLine, "0", false, 0, "no option is named 0"},
      {&kFastBoot, "Auto", true, 1, ""},
      {&kFastBoot, "disabled", true, 0, ""},
      // two-state
      {&kLedSwitch, "on", true, 1, ""},
      {&kLedSwitch, "Disabled", true, 0, ""},
      {&kLedSwitch, "0", true, 0, ""},
      {&kLedSwitch, "index:1", true, 1, ""},
      {&kLedSwitch, "2", false, 0, "neither on"},
      // sensor readings in the item's unit, inside the limit range
      {&kCpuTemperature, "45.5 C", true, 455, ""},
      {&kCpuTemperature,
       "45.5 \xC2\xB0"
       "C",
       true, 455, ""},
      {&kCpuTemperature, "450", true, 450, ""},
      {&kCpuTemperature, "200 C", false, 0, "outside"},
      {&k12Volt, "12 V", true, 12000, ""},
      // raw items take any 32-bit number
      {&kItemFlag, "0x40", true, 64, ""},
      {&kItemFlag, "0xFFFFFFFF", true, -1, ""},
      {&kItemFlag, "-7", true, -7, ""},
      {&kItemFlag, "4294967296", false, 0, "32-bit"},
      {&kItemFlag, "", false, 0, "empty"},
  };
  for (const auto& c : cases) {
    const itemtool::ParsedValue parsed = ParseValue(*c.info, c.text);
    EXPECT_EQ(parsed.ok, c.ok) << c.info->caption << " '" << c.text << "': " << parsed.error;
    if (c.ok) {
      EXPECT_EQ(parsed.value, c.value) << c.info->caption << " '" << c.text << "'";
    } else {
      EXPECT_NE(parsed.error.find(c.reason), std::string::npos)
          << c.info->caption << " '" << c.text << "': " << parsed.error;
    }
  }
  itemtool::SetBaseClockKhz(0);
}

TEST(ItemValueParse, ReadsBackEveryValueItFormats) {
  // What the tool prints for a range item's index, typed back in, is the
  // same index.
  for (const ItemInfo* info : {&kBclk, &kMemoryControllerVoltage, &kPch18Voltage}) {
    for (int32_t index : {0, 1, info->count / 2, info->count - 1}) {
      std::string text = FormatValue(*info, index);
      // Cutting at the bracket turns "100.00 MHz (index 6000)" into "100.00 MHz". The parser then
      // has to find the index from the unit and cannot take it from the text.
      text = text.substr(0, text.find(" ("));
      const itemtool::ParsedValue parsed = ParseValue(*info, text);
      EXPECT_TRUE(parsed.ok) << text << ": " << parsed.error;
      EXPECT_EQ(parsed.value, index) << text;
    }
  }
}

TEST(ItemJson, CarriesTheValueItsUnitAndTheOptions) {
  // The JSON gives the physical value in the descriptor's own unit, 100000 kHz, where the text
  // shows 100.00 MHz. It also splits the minimum word into its unit code and its number.
  const nlohmann::json bclk = itemtool::ItemJson({kBclk, 1, 6000});
  EXPECT_EQ(bclk["id"], "0x03010011");
  EXPECT_EQ(bclk["kind"], "range");
  EXPECT_EQ(bclk["value"], 6000);
  EXPECT_EQ(bclk["unit_code"], 0xFF);
  EXPECT_EQ(bclk["minimum"], 40000);
  EXPECT_EQ(bclk["physical"]["value"], 100000);
  EXPECT_EQ(bclk["physical"]["unit"], "kHz");

  const nlohmann::json helix = itemtool::ItemJson({kHelix, 0x21, 0});
  EXPECT_EQ(helix["display"], "Auto");
  EXPECT_EQ(helix["status_text"], "done (default)");
  ASSERT_EQ(helix["options"].size(), 6u);
  EXPECT_TRUE(helix["options"][2].is_null());
  EXPECT_EQ(helix["options"][5], "Memory EPP");

  // The fourth member holds the words an item wrote to the buffer. 0xFFFFFFFF has to stay the
  // unsigned 4294967295 in JSON and not turn into -1.
  const itemtool::ItemReading block{kItemFlag, 1, 0, {0, 0x3E7, 0xFFFFFFFF}};
  EXPECT_EQ(itemtool::ItemJson(block)["buffer"], nlohmann::json({0, 999, 0xFFFFFFFFu}));
  EXPECT_FALSE(itemtool::ItemJson({kItemFlag, 1, 0})["buffer"].is_array());
  EXPECT_EQ(itemtool::FormatBuffer(block.buffer), "00000000 000003E7 FFFFFFFF");
  EXPECT_THAT(itemtool::FormatItemLine(block), ::testing::HasSubstr("0 +12 bytes"));

  const nlohmann::json failed = itemtool::ItemJson({kCpuFan, 2, 0});
  EXPECT_TRUE(failed["display"].is_null());
  EXPECT_EQ(failed["status_text"], "not supported");
  EXPECT_FALSE(failed.contains("physical"));
}

TEST(ItemLine, ShowsTheStatusInsteadOfTheValueWhenTheReadFailed) {
  const std::string ok = itemtool::FormatItemLine({kFastBoot, 0x21, 1});
  EXPECT_THAT(ok, ::testing::ContainsRegex("10080003  Fast Boot +Auto +0 Disabled, 1 Auto"));
  // The value 1 would read as Auto, so this shows that the status is looked at before the value.
  const std::string failed = itemtool::FormatItemLine({kFastBoot, 2, 1});
  EXPECT_NE(failed.find("(not supported)"), std::string::npos) << failed;
  const std::string pending = itemtool::FormatItemLine({kFastBoot, -1, 1});
  EXPECT_NE(pending.find("(not completed)"), std::string::npos) << pending;
}

// --- processor items: ratios with their clock, voltage fields, power ---

// The voltage block the core voltage item hands out: offset -50 mV, a
// target of 1200 mV, mode 1.
const ItemInfo kCoreVoltage{
    0x030D0012, "Global Core SVID Voltage", 0x08000000, 0, 0, 0, 0, nullptr, 0, 0};
// A record is seven words: key, current index, flags, default, minimum, step and count. The offset
// is -999 + 949 = -50 mV and the target 250 + 950 = 1200 mV. Three records and the end marker make
// 22 words; without the marker FieldsOf returns nothing.
const std::vector<uint32_t> kVoltageBlock = {
    0,         949, 0x08000000, 0,   0xFFFC19, 1, 1999,  // offset
    1,         950, 0x08000000, 750, 250,      1, 1671,  // target
    2,         1,   0x08000000, 0,   0,        1, 2,     // mode
    0xFFFFFFFF};

TEST(ProcessorView, VoltageBlockReadsFieldByField) {
  const itemtool::ItemReading reading{kCoreVoltage, 1, 0, kVoltageBlock};
  const auto fields = itemtool::FieldsOf(reading);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_THAT(
      itemtool::FormatItemLine(reading),
      ::testing::HasSubstr("offset -50 mV (index 949), target 1200 mV (index 950), mode 1"));
  const nlohmann::json j = itemtool::ItemJson(reading);
  ASSERT_EQ(j["fields"].size(), 3u);
  EXPECT_EQ(j["fields"][0]["physical"]["value"], -50);
  EXPECT_EQ(j["fields"][1]["physical"]["value"], 1200);
  EXPECT_EQ(j["fields"][2]["name"], "mode");
  // Index 0 of the target is no target.
  EXPECT_EQ(itemtool::FormatField(fields[1], 0), "target none (index 0)");
  // Without its end marker a buffer is just words.
  std::vector<uint32_t> cut(kVoltageBlock.begin(), kVoltageBlock.end() - 1);
  EXPECT_TRUE(itemtool::FieldsOf({kCoreVoltage, 1, 0, cut}).empty());
}

TEST(ProcessorView, VoltageFieldsAreSetByNameWithTheirUnits) {
  const auto fields = itemtool::FieldsOf({kCoreVoltage, 1, 0, kVoltageBlock});
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint32_t> pairs;
  };
  const Case kCases[] = {
      {"offset=-50mV", true, {0, 949, 0xFFFFFFFF}},
      {"offset=-50 mV target=1.2V mode=1", true, {0, 949, 1, 950, 2, 1, 0xFFFFFFFF}},
      {"target=none, mode=0", true, {1, 0, 2, 0, 0xFFFFFFFF}},
      {"offset=-50", true, {0, 949, 0xFFFFFFFF}},  // millivolts, as listed
      {"offset=index:949", true, {0, 949, 0xFFFFFFFF}},
      {"offset=1000mV", false, {}},  // past +999 mV
      {"target=100mV", false, {}},   // below 250 mV
      {"mode=2", false, {}},
      {"ratio=3", false, {}},
      {"offset", false, {}},
      {"", false, {}},
  };
  for (const Case& c : kCases) {
    std::vector<uint32_t> pairs;
    std::string error;
    EXPECT_EQ(itemtool::ParseFields(fields, c.text, &pairs, &error), c.ok)
        << c.text << ": " << error;
    if (c.ok) {
      EXPECT_EQ(pairs, c.pairs) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(ProcessorView, RatiosShowTheirClockAndPowerItsWatts) {
  itemtool::SetBaseClockKhz(100000);
  EXPECT_EQ(FormatValue(kCoreRatio, 45), "53x (5300.00 MHz, index 45)");
  // The base clock outlasts the call that sets it. Left at 100000 kHz it would add 5300.00 MHz to
  // the ratio that the value format test expects as plain "53x (index 45)".
  itemtool::SetBaseClockKhz(0);
  EXPECT_EQ(FormatValue(kCoreRatio, 45), "53x (index 45)");
  const ItemInfo limit{0x0B060081, "PPT Limit[W]", 0x08000000, 0, 0, 1, 4096, nullptr, 0, 0};
  // A sensor although its flags are 0 and its range words are filled in. The value is in tenths of
  // a watt, so 653 is 65.3 W, while the limit above counts whole watts.
  const ItemInfo power{0x0B060082, "PPT Value[W]", 0, 0, 0xFF000000, 100, 40951, nullptr, 0, 0};
  EXPECT_EQ(FormatValue(limit, 125), "125 W");
  EXPECT_EQ(FormatValue(power, 653), "65.3 W");
  EXPECT_EQ(KindOf(power), Kind::kSensor);
  const auto parsed = itemtool::ParseValue(limit, "125 W");
  EXPECT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.value, 125);
}

// The VR controller's rails and the memory PMICs carry no unit code; the
// tool knows their units from the board.
TEST(ItemValueFormat, BoardRailsAndPmicItemsShowTheirUnits) {
  const ItemInfo vid_rail{
      0x03020027, "Actual VRM Core Voltage", 0x08000000, 0, 600, 5, 221, nullptr, 0, 0};
  // 0xFFFD85 is -635 in signed 24 bits, so index 127 gives -635 + 127 * 5 = 0 mV. Backwards, -50
  // mV is (-50 + 635) / 5 = index 117.
  const ItemInfo offset_rail{
      0x03020061, "CPU Graphics Voltage", 0x08000000, 127, 0xFFFD85, 5, 255, nullptr, 0, 0};
  const ItemInfo vdd{0x030E0016, "DRAM VDD Voltage", 0x08000000, 0, 800, 5, 128, nullptr, 0, 0};
  const ItemInfo vdd_freq{
      0x030E0020, "DRAM VDD Switching Frequency", 0x08000000, 0, 750, 250, 4, nullptr, 0, 0};
  const ItemInfo current{
      0x030E0025, "DRAM Current Capability", 0x08000000, 0, 125, 125, 63, nullptr, 0, 0};
  EXPECT_EQ(FormatValue(vid_rail, 120), "1.200 V (index 120)");
  EXPECT_EQ(FormatRange(vid_rail),
            "0.600 V .. 1.700 V, step 0.005 V (index 0..220); default 0.600 V (index 0)");
  EXPECT_EQ(FormatValue(offset_rail, 0), "-0.635 V (index 0)");
  EXPECT_EQ(FormatValue(offset_rail, 127), "0.000 V (index 127)");
  EXPECT_EQ(FormatValue(vdd, 60), "1.100 V (index 60)");
  EXPECT_EQ(FormatValue(vdd_freq, 1), "1000 kHz (index 1)");
  EXPECT_EQ(FormatValue(current, 31), "4000 mA (index 31)");
  EXPECT_EQ(ParseValue(vid_rail, "1.2 V").value, 120);
  EXPECT_EQ(ParseValue(offset_rail, "-50 mV").value, 117);
  EXPECT_EQ(ParseValue(vdd, "1100 mV").value, 60);
  EXPECT_EQ(ParseValue(vdd_freq, "1.25 MHz").value, 2);
  // 1.1025 V is 1102.5 mV, which falls between two 5 mV steps.
  EXPECT_FALSE(ParseValue(vdd, "1.1025 V").ok);
  // The same words under another id stay plain numbers.
  const ItemInfo other{0x03060F0A, "AVX Offset", 0x08000000, 0, 600, 5, 221, nullptr, 0, 0};
  // The range words are those of vid_rail, so the id alone decides that this is no voltage: 600 +
  // 120 * 5 = 1200.
  EXPECT_EQ(FormatValue(other, 120), "1200 (index 120)");
}

}  // namespace
