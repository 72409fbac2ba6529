#include "hwaccess/bytes.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vexatest::hwaccess_bytes
