// Scripted expectations over the decoded records of a device model: a test
// lists the transactions it expects, in order, and the check fails on one
// that is missing, extra or out of order, printing both lists.
//
//   EXPECT_TRUE(Transactions(log(), "smbus", {{kWriteByte, 0x20, 0x0D, 0x99},
//                                             {kWriteByte, 0x20, 0x0E, 0x99}}));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "board/access_log.h"

namespace vexatest {

struct Transaction {
  uint32_t op;
  uint64_t address;
  uint64_t extra;
  uint64_t value;
  // 1: the global lock must have been held, 0: must not, -1: either.
  int lock = -1;
};

inline bool SameTransaction(const Transaction& want, const vexasim::Access& got) {
  return want.op == got.op && want.address == got.address && want.extra == got.extra &&
         want.value == got.value && (want.lock < 0 || (want.lock != 0) == got.lock_held);
}

// The decoded records of `device` from its `from`-th record on must be
// exactly `expected`.
inline ::testing::AssertionResult Transactions(const vexasim::AccessLog& log, const char* device,
                                               const std::vector<Transaction>& expected,
                                               size_t from = 0) {
  const std::vector<vexasim::Access> all = log.Decoded(device);
  const std::vector<vexasim::Access> got(
      all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  bool same = got.size() == expected.size();
  for (size_t i = 0; same && i < got.size(); ++i) same = SameTransaction(expected[i], got[i]);
  if (same) return ::testing::AssertionSuccess();
  std::ostringstream text;
  text << std::hex << device << " transactions differ\n  expected:\n";
  for (const Transaction& t : expected)
    text << "    op " << t.op << " 0x" << t.address << " [0x" << t.extra << "] = 0x" << t.value
         << (t.lock == 1   ? " locked"
             : t.lock == 0 ? " unlocked"
                           : "")
         << "\n";
  text << "  recorded:\n";
  for (const vexasim::Access& a : got) text << "    " << vexasim::Describe(a) << "\n";
  return ::testing::AssertionFailure() << text.str();
}

// Every decoded record of `device` was made with the global lock held.
inline ::testing::AssertionResult AllUnderLock(const vexasim::AccessLog& log, const char* device) {
  for (const vexasim::Access& a : log.Decoded(device))
    if (!a.lock_held)
      return ::testing::AssertionFailure() << "without the lock: " << vexasim::Describe(a);
  return ::testing::AssertionSuccess();
}

}  // namespace vexatest
