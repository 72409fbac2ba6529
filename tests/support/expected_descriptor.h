// A descriptor as a test expects the provider to register it, written out
// by hand apart from the provider's own tables so that the two check each
// other.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vexa/itmhost.h"

namespace vexatest {

struct ExpectedDescriptor {
  uint32_t id;
  const char* caption;  // nullptr: a hidden item without one
  uint32_t flags;
  int32_t defaultValue;
  uint32_t minimum;
  int32_t step;
  int32_t count;
  int32_t low = 0;
  int32_t high = 0;
  std::vector<std::string> options = {};  // none: no option list
};

// Every word of `info` against `d`.
inline void ExpectDescriptor(const ItemInfo& info, const ExpectedDescriptor& d) {
  SCOPED_TRACE(testing::Message() << std::hex << d.id);
  if (d.caption == nullptr) {
    EXPECT_EQ(info.caption, nullptr);
  } else {
    EXPECT_STREQ(info.caption, d.caption);
  }
  EXPECT_EQ(info.flags, d.flags);
  EXPECT_EQ(info.defaultValue, d.defaultValue);
  EXPECT_EQ(info.minimum, d.minimum);
  EXPECT_EQ(info.step, d.step);
  EXPECT_EQ(info.count, d.count);
  EXPECT_EQ(info.lowLimit, d.low);
  EXPECT_EQ(info.highLimit, d.high);
  if (d.options.empty()) {
    EXPECT_EQ(info.options, nullptr);
  } else {
    ASSERT_NE(info.options, nullptr);
    for (size_t i = 0; i < d.options.size(); ++i)
      EXPECT_STREQ(info.options[i], d.options[i].c_str());
  }
}

// The ids of `table` in the order `registered` holds them.
template <typename Table>
std::vector<uint32_t> InRegisteredOrder(const std::vector<uint32_t>& registered,
                                        const Table& table) {
  std::vector<uint32_t> order;
  for (uint32_t id : registered)
    for (const ExpectedDescriptor& d : table)
      if (d.id == id) order.push_back(id);
  return order;
}

// The ids of `table` in its own order.
template <typename Table>
std::vector<uint32_t> TableIds(const Table& table) {
  std::vector<uint32_t> ids;
  for (const ExpectedDescriptor& d : table) ids.push_back(d.id);
  return ids;
}

}  // namespace vexatest
