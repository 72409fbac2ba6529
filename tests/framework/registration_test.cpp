#include <gtest/gtest.h>

#include <algorithm>

#include "board_fixture.h"
#include "item_status.h"

namespace vexatest::registration {
namespace {

using Registration = ProviderFixture;

TEST_F(Registration, GroupZeroComesFirstAndHeadersFollowInGroupOrder) {
  LoadProvider();
  const std::vector<uint32_t> ids = RegisteredIds();
  ASSERT_GE(ids.size(), 6u);
  EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + 6),
            (std::vector<uint32_t>{0x000600A0, 0x00060001, 0x00060008, 0x00060009, 0x00070005,
                                   0x0006000C}));
  // Every group but 0x13 has a header, and the groups are registered in order.
  std::vector<uint32_t> headers;
  uint32_t last_group = 0;
  for (uint32_t id : ids) {
    // The top byte of an id is its group, and it may stay or rise from one item to the next but
    // never fall.
    EXPECT_GE(id >> 24, last_group) << std::hex << id;
    last_group = id >> 24;
    // The lower three bytes of a header id are the same in each group, so 0x040600A0 is the header
    // of group 0x04.
    if ((id & 0xFFFFFF) == 0x0600A0) headers.push_back(id);
  }
  EXPECT_EQ(headers,
            (std::vector<uint32_t>{0x000600A0, 0x030600A0, 0x040600A0, 0x060600A0, 0x090600A0,
                                   0x0B0600A0, 0x0E0600A0, 0x100600A0, 0x110600A0}));
  EXPECT_TRUE(HasTrace("to initialize item 000600A0\r\n"));
  EXPECT_TRUE(HasTrace("register item 0006000C\r\n"));
}

// On the reference board every registering link registers its item: 127 in
// all, group by group as the chains hold them.
TEST_F(Registration, ReferenceBoardRegistersEveryRegisteringLink) {
  LoadProvider();
  const std::vector<uint32_t> ids = RegisteredIds();
  EXPECT_EQ(ids.size(), 127u);
  struct Count {
    uint32_t group;
    size_t registered;
  };
  // The counts add up to the 127 checked above, so an item in a group not listed here would show
  // as a shortfall in one of these.
  constexpr Count kCounts[] = {{0x00, 6},  {0x03, 34}, {0x04, 22}, {0x06, 18}, {0x09, 3},
                               {0x0B, 24}, {0x0E, 12}, {0x10, 4},  {0x11, 2},  {0x13, 2}};
  for (const Count& c : kCounts) {
    const size_t n = static_cast<size_t>(
        std::count_if(ids.begin(), ids.end(), [&](uint32_t id) { return id >> 24 == c.group; }));
    EXPECT_EQ(n, c.registered) << "group " << std::hex << c.group;
  }
  // No id is registered twice.
  std::vector<uint32_t> sorted = ids;
  // Sorting a copy brings equal ids together, which lets adjacent_find see any duplicate.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(Registration, HeaderAndInformationItemsReportTheirValues) {
  LoadProvider();
  struct Case {
    uint32_t id;
    int32_t value;
    const char* caption;
  };
  constexpr Case kCases[] = {
      {0x000600A0, 0, nullptr},
      {0x00060001, 0x40, "Item flag"},
      {0x00060008, 0, "Item capability"},
      {0x00060009, 0, "Item control"},
      {0x00070005, 0, "New CPU Installed"},
      {0x0006000C, 0, nullptr},
      {0x030600A0, 0, nullptr},
      {0x040600A0, 0x18, nullptr},
      {0x060600A0, 3, nullptr},
      {0x090600A0, 1, nullptr},
      {0x0B0600A0, 3, nullptr},
      {0x0E0600A0, 3, nullptr},
      {0x100600A0, 0, nullptr},
      {0x110600A0, 0, nullptr},
  };
  for (const auto& c : kCases) {
    const ItemInfo info = Info(c.id);
    EXPECT_EQ(info.flags, 0x40000000u) << std::hex << c.id;
    if (c.caption == nullptr) {
      EXPECT_EQ(info.caption, nullptr);
    } else {
      EXPECT_STREQ(info.caption, c.caption);
    }
    const auto get = Get(c.id, -9);
    EXPECT_EQ(get.status, kStatusDone) << std::hex << c.id;
    EXPECT_EQ(get.value, c.value) << std::hex << c.id;
    const auto set = Set(c.id, 77, 3);
    EXPECT_EQ(set.status, kStatusNotSupported) << std::hex << c.id;
    EXPECT_EQ(set.value, 77);
  }
  const ItemInfo cpu = Info(0x00070005);
  EXPECT_EQ(cpu.step, 1);
  EXPECT_EQ(cpu.count, 2);
}

TEST_F(Registration, OnlyProcessAttachBuildsItems) {
  LoadProvider();
  const size_t registered = vexasim::ItemHost::Items().size();
  auto* dll_main = reinterpret_cast<int (*)(void*, uint32_t, void*)>(provider().Symbol("DllMain"));
  ASSERT_NE(dll_main, nullptr);
  // In Windows terms 0, 2 and 3 are process detach, thread attach and thread detach, and 0xFF is
  // no defined reason. Process attach, 1, is left out because it would build the items. Each call
  // still has to return 1, the value for success.
  for (uint32_t reason : {0u, 2u, 3u, 0xFFu}) EXPECT_EQ(dll_main(nullptr, reason, nullptr), 1);
  EXPECT_EQ(vexasim::ItemHost::Items().size(), registered);
}

TEST_F(Registration, EntryPointsDoNothing) {
  LoadProvider();
  const size_t registered = vexasim::ItemHost::Items().size();
  // The trace count is taken too, so an entry point that registered nothing but still printed
  // something would fail.
  const size_t traced = traces().size();
  for (const char* name : {"main", "mainA", "mainW"}) {
    auto* entry =
        reinterpret_cast<void (*)(uint32_t, uint32_t, uint32_t, uint32_t)>(provider().Symbol(name));
    ASSERT_NE(entry, nullptr) << name;
    // The arguments are arbitrary; the entry points must have no effect whatever they are given.
    entry(1, 2, 3, 4);
  }
  EXPECT_EQ(vexasim::ItemHost::Items().size(), registered);
  EXPECT_EQ(traces().size(), traced);
}

TEST_F(Registration, LoadingAgainBuildsAFreshSetOfItems) {
  LoadProvider();
  const std::vector<uint32_t> first = RegisteredIds();
  UnloadProvider();
  // Clears the first load's traces, so the line looked for at the end can only come from the
  // second load.
  board().ClearDebug();
  LoadProvider();
  // Equality also shows that no items of the first load linger in the host, as the list would then
  // be longer.
  EXPECT_EQ(RegisteredIds(), first);
  EXPECT_TRUE(HasTrace("to initialize item 000600A0\r\n"));
}

}  // namespace
}  // namespace vexatest::registration
