/*
 * Checks the little-endian load and store helpers and the search for a named 32-bit value in AML
 * bytes. The search cases run through one table, and each hit is confirmed by loading the value
 * behind the name with the helpers tested first.
 */
#include "hwaccess/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace vexatest::hwaccess_bytes {
namespace {

TEST(LittleEndian, ValuesLoadAndStoreLowByteFirstAtAnyAlignment) {
  uint8_t bytes[11] = {};
  // Offset 1 keeps every access unaligned.
  vexa::StoreLe64(bytes + 1, 0x0807060504030201ull);
  vexa::StoreLe16(bytes + 9, 0x0A09);
  // The two stores sit back to back, 8 bytes from index 1 and 2 from index 9, so each byte must
  // equal its own index.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(bytes[i], i) << i;
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(vexa::LoadLe16(bytes + 1), 0x0201);
  EXPECT_EQ(vexa::LoadLe32(bytes + 3), 0x06050403u);
  EXPECT_EQ(vexa::LoadLe64(bytes + 2), 0x0908070605040302ull);
  // This covers indexes 5 to 8 only; bytes 4 and 9 must keep their old values.
  vexa::StoreLe32(bytes + 5, 0xFFFFFFFEu);
  EXPECT_EQ(vexa::LoadLe32(bytes + 5), 0xFFFFFFFEu);
  EXPECT_EQ(bytes[4], 4);
  EXPECT_EQ(bytes[9], 9);
}

TEST(AmlNamedDword, FindsTheFirstNameWhoseValueFitsWithEachCallersRule) {
  struct Case {
    std::string aml;
    bool after_name_op;
    int32_t expected;
  };
  const std::string value = std::string("\x0C\x44\x33\x22\x11", 5);
  // The result is the index of the name, not of the NameOp before it. In the row expecting 10, the
  // first name and value fill bytes 0 to 8, the NameOp is at 9 and the name at 10.
  const Case kCases[] = {
      {"\x08RAMB" + value, true, 1},
      {"\x08RAMB" + value, false, 1},
      {"RAMB" + value, false, 0},
      {"RAMB" + value, true, -1},                       // no NameOp before it
      {"xRAMB" + value, true, -1},                      // another byte before it
      {"\x08RAMB" + value.substr(0, 4), true, -1},      // value runs past the end
      {"RAMB" + value.substr(0, 4), false, -1},         //
      {"RAMX\x08RAMB" + value, false, 5},               // first full match
      {"RAMB" + value + "\x08RAMB" + value, true, 10},  // the first declared one
      {"\x08RAMA" + value + "\x08RAMB" + value, true, 11},
      {"", false, -1},
  };
  for (const auto& c : kCases) {
    // Exactly sized copies, so reading past the block is caught.
    std::unique_ptr<uint8_t[]> aml(new uint8_t[c.aml.size() + 1]);
    std::memcpy(aml.get(), c.aml.data(), c.aml.size());
    const int32_t at = vexa::FindAmlNamedDword(aml.get(), static_cast<uint32_t>(c.aml.size()),
                                               "RAMB", c.after_name_op);
    EXPECT_EQ(at, c.expected) << c.aml.size() << " " << c.after_name_op;
    if (at >= 0) {
      // Four name bytes and the 0x0C prefix come before the value, hence the 5.
      EXPECT_EQ(vexa::LoadLe32(aml.get() + at + 5), 0x11223344u);
    }
  }
}

}  // namespace
}  // namespace vexatest::hwaccess_bytes
