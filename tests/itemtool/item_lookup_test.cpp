// Finding an item by id or caption, as a person types it.
#include "item_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ItemInfo Named(uint32_t id, const char* caption) {
  ItemInfo info{};
  info.id = id;
  info.caption = caption;
  return info;
}

const std::vector<ItemInfo> kItems = {
    Named(0x000600A0, nullptr),                      // 0
    Named(0x00060001, "Item flag"),                  // 1
    Named(0x10080003, "Fast Boot"),                  // 2
    Named(0x10080004, "Boot mode afer G3"),          // 3
    Named(0x04070010, "CPU Fan"),                    // 4
    Named(0x04070011, "cpu fan"),                    // 5
    Named(0x13060040, "Add"),                        // 6: a caption that reads as hexadecimal
    Named(0x00000ADD, "Item at ADD"),                // 7
    Named(0x13060044, "RGB LED S5 Switch"),          // 8
    Named(0x030E0019, "Memory Controller Voltage"),  // 9: a setting and
    Named(0x06020019, "Memory Controller Voltage"),  // 10: the monitor's reading of it
    Named(0x03010011, "BCLK Frequency"),             // 11
};

struct LookupCase {
  const char* key;
  long index;          // -1: not found
  const char* reason;  // part of the message when not found
};

TEST(ItemLookup, FindsByExactCaptionThenIdThenCaptionIgnoringCase) {
  const LookupCase cases[] = {
      {"10080003", 2, ""},
      {"0x10080003", 2, ""},
      {"0X10080003", 2, ""},
      {"600A0", 0, ""},  // leading zeros of the id may be left out
      {"0x600a0", 0, ""},
      {"Fast Boot", 2, ""},
      {"  Fast Boot ", 2, ""},
      {"fast boot", 2, ""},
      {"BOOT MODE AFER G3", 3, ""},
      {"cpu fan", 5, ""},  // the exact caption wins
      {"CPU Fan", 4, ""},
      {"Cpu Fan", -1, "names 04070010 (a setting), 04070011 (a setting); give the id"},
      {"memory controller voltage", 9, ""},  // the setting, not the reading
      {"Memory Controller Voltage", 9, ""},
      {"Add", 6, ""},  // the exact caption comes first
      {"ADD", 7, ""},  // then the id
      {"add", 7, ""},
      {"rgb led s5 switch", 8, ""},
      {"Boot mode after G3", -1,
       "caption 'Boot mode after G3' (did you mean 'Boot mode afer G3'?)"},
      {"BCLK Freq", -1, "(did you mean 'BCLK Frequency'?)"},
      {"12345678", -1, "id 12345678"},
      {"0x123456789", -1, "caption"},
      {"", -1, "caption"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(itemtool::FindItem(kItems, c.key, &error), c.index) << "'" << c.key << "'";
    if (c.index < 0) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.key << ": " << error;
    }
  }
}

// A caption that a setting and a reading share picks the setting and says
// so, with the ids of both.
TEST(ItemLookup, SaysWhichOfTwoItemsWithOneCaptionItPicked) {
  std::string error, note;
  EXPECT_EQ(itemtool::FindItem(kItems, "Memory Controller Voltage", &error, &note), 9);
  EXPECT_EQ(note,
            "'Memory Controller Voltage' names 030E0019 (a setting), 06020019 (a reading); "
            "picked 030E0019 (give the id for another)");
  note.clear();
  EXPECT_EQ(itemtool::FindItem(kItems, "06020019", &error, &note), 10);
  EXPECT_EQ(note, "");
}

TEST(ItemLookup, FindsNothingInAnEmptyList) {
  std::string error;
  EXPECT_EQ(itemtool::FindItem({}, "000600A0", &error), -1);
  EXPECT_FALSE(error.empty());
}

}  // namespace
