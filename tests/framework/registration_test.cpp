#include <gtest/gtest.h>

#include "board_fixture.h"

namespace vexatest {
namespace {

using Registration = ProviderFixture;

TEST_F(Registration, GroupZeroAndHeadersComeFirstInChainOrder) {
  LoadProvider();
  const std::vector<uint32_t> ids = RegisteredIds();
  ASSERT_GE(ids.size(), 6u);
  const std::vector<uint32_t> group0(ids.begin(), ids.begin() + 6);
  EXPECT_EQ(group0, (std::vector<uint32_t>{0x000600A0, 0x00060001, 0x00060008, 0x00060009,
                                           0x00070005, 0x0006000C}));
  EXPECT_TRUE(HasTrace("to initialize item 000600A0\r\n"));
  EXPECT_TRUE(HasTrace("register item 0006000C\r\n"));
}

}  // namespace
}  // namespace vexatest
