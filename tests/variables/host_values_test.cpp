// Every registered item under values from either end of the 32-bit range and
// every combination of the operation bits: each call ends with a status the
// host knows, and none overflows on the way (the UBSan presets stop at any
// signed overflow).
#include <cstdint>
#include <limits>

#include "item_fixture.h"
#include "item_status.h"

namespace vexatest::host_values {
namespace {

constexpr int32_t kValues[] = {std::numeric_limits<int32_t>::min(), -1, 0, 1, 0xFF,
                               std::numeric_limits<int32_t>::max()};
constexpr uint32_t kOperations[] = {0, 1, 2, 3, 0xFFFFFFFF};
constexpr uint32_t kHostInfoFlag = 0x40000000;

TEST_F(VariableItemTest, ExtremeHostValuesEndWithAKnownStatus) {
  LoadProvider();
  const std::vector<uint32_t> ids = RegisteredIds();
  ASSERT_FALSE(ids.empty());
  // Selector items (a core group, a fan) pick what the next items act on:
  // each call is made with every selector back at its first choice.
  std::vector<uint32_t> selectors;
  for (uint32_t id : ids)
    if (Info(id).flags & kHostInfoFlag) selectors.push_back(id);
  auto reset_selectors = [&] {
    for (uint32_t selector : selectors) Set(selector, 0, 0);
  };
  for (uint32_t id : ids) {
    for (int32_t value : kValues) {
      SCOPED_TRACE(testing::Message() << std::hex << "item 0x" << id << " value 0x" << value);
      reset_selectors();
      EXPECT_TRUE(KnownStatus(Get(id, value).status));
      for (uint32_t operation : kOperations) {
        reset_selectors();
        const auto set = Set(id, value, operation);
        EXPECT_TRUE(KnownStatus(set.status)) << "operation " << operation << ": " << set.status;
      }
    }
  }
}

}  // namespace
}  // namespace vexatest::host_values
