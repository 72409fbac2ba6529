// The catalogue's own tables, checked as built into the plug-in: the walk
// order, every chain's rows and the item classes they build.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>

#include "framework/arena.h"
#include "framework/chain.h"

namespace vexatest::framework_catalogue {
namespace {

using vexa::ChainLink;
using vexa::LinkForm;
using vexa::RegistrationChain;

// The expected shape of one chain. Each link is counted as registering or internal, so links has
// to equal the sum of those two: for group 0x03 that is 65 = 34 + 31.
struct GroupShape {
  uint32_t group;
  bool header;  // the chain starts with the group's header item
  // Compared only when header is true; the 0 in the row of group 0x13 is never looked at.
  int32_t header_value;
  uint32_t links;
  uint32_t registering;
  uint32_t internal;
};

// The groups in walk order, with the size of each chain on the reference
// board.
constexpr GroupShape kGroups[] = {
    // group header value links registering internal
    {0x00, true, 0, 6, 6, 0},        // framework information
    {0x03, true, 0, 65, 34, 31},     // processor and memory
    {0x04, true, 0x18, 38, 22, 16},  // fans
    {0x06, true, 3, 18, 18, 0},      // hardware monitor
    {0x09, true, 1, 3, 3, 0},        // overclocking profile
    {0x0B, true, 3, 34, 24, 10},     // power management
    {0x0E, true, 3, 12, 12, 0},      // voltage regulator
    {0x10, true, 0, 4, 4, 0},        // boot
    {0x11, true, 0, 2, 2, 0},        // watchdog
    {0x13, false, 0, 2, 2, 0},       // RGB LED
};
// The column sums of the table above, 127 registering and 57 internal links making 184. A link
// added to a chain has to be entered in its group's row and here.
constexpr uint32_t kAllLinks = 184;
constexpr uint32_t kAllRegistering = 127;

std::string Hex(uint32_t id) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", id);
  return text;
}
// Pads to two digits, so group 3 prints as 0x03.
std::string Group(uint32_t group) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", group);
  return text;
}

// Hands each link to the check with its chain and row index. An ASSERT inside a check returns from
// that one call only, so the walk goes on to the next link.
template <typename Check>
void ForEachLink(Check check) {
  for (uint32_t c = 0; c < vexa::kChainCount; ++c) {
    const RegistrationChain& chain = *vexa::kChains[c];
    for (uint32_t i = 0; i < chain.count; ++i) check(chain, i, chain.links[i]);
  }
}

TEST(Catalogue, GroupsAreWalkedInTheirOrder) {
  // Has to stop the test on a mismatch, because the loop below indexes kGroups by chain number.
  ASSERT_EQ(vexa::kChainCount, std::size(kGroups));
  for (uint32_t c = 0; c < vexa::kChainCount; ++c)
    EXPECT_EQ(vexa::kChains[c]->group, kGroups[c].group) << "chain " << c;
}

TEST(Catalogue, EveryIdIsUniqueAndInItsChainsGroup) {
  std::map<uint32_t, uint32_t> seen;  // id -> group of the chain it was seen in
  ForEachLink([&](const RegistrationChain& chain, uint32_t i, const ChainLink& link) {
    const uint32_t id = link.info.id;
    EXPECT_EQ(vexa::ItemGroup(id), chain.group)
        << Hex(id) << " (row " << i << ") stands in the chain of group " << Group(chain.group);
    // emplace leaves an existing entry as it is, so for a repeated id at->second still names the
    // group where it was first seen.
    const auto [at, fresh] = seen.emplace(id, chain.group);
    EXPECT_TRUE(fresh) << Hex(id) << " appears again in the chain of group " << Group(chain.group)
                       << ", first in that of " << Group(at->second);
  });
}

TEST(Catalogue, TheHeaderLeadsEveryGroupThatHasOne) {
  // Bounded by both sizes, since this test does not stop when the number of chains and the table
  // differ.
  for (uint32_t c = 0; c < vexa::kChainCount && c < std::size(kGroups); ++c) {
    const RegistrationChain& chain = *vexa::kChains[c];
    const uint32_t header = vexa::GroupHeaderId(chain.group);
    // Row 0 is read below, so an empty chain ends the test here.
    ASSERT_GT(chain.count, 0u) << Group(chain.group);
    if (kGroups[c].header) {
      EXPECT_EQ(chain.links[0].info.id, header) << "group " << Group(chain.group);
      EXPECT_EQ(chain.links[0].form, LinkForm::kRegistering) << "group " << Group(chain.group);
      EXPECT_EQ(chain.links[0].info.flags, vexa::kFlagHostInfo) << "group " << Group(chain.group);
      EXPECT_EQ(chain.links[0].info.defaultValue, kGroups[c].header_value)
          << "group " << Group(chain.group);
    }
    // A group with a header skips row 0 and must not repeat the id later; group 0x13 starts at row
    // 0, so its header id may not appear at all.
    for (uint32_t i = kGroups[c].header ? 1 : 0; i < chain.count; ++i)
      EXPECT_NE(chain.links[i].info.id, header) << "group " << Group(chain.group) << " row " << i;
  }
}

TEST(Catalogue, CountsAgreeWithTheirOptionLists) {
  ForEachLink([&](const RegistrationChain&, uint32_t, const ChainLink& link) {
    if (link.info.options == nullptr) return;
    // A list whose length the row does not know cannot be checked.
    EXPECT_GT(link.optionTexts, 0u) << Hex(link.info.id);
    EXPECT_EQ(static_cast<uint32_t>(link.info.count), link.optionTexts) << Hex(link.info.id);
  });
}

TEST(Catalogue, EveryRowBuildsAnObjectTheArenaCanAlign) {
  ForEachLink([&](const RegistrationChain&, uint32_t, const ChainLink& link) {
    // Guards the dereferences below; a null factory ends the check of this link only.
    ASSERT_NE(link.factory, nullptr) << Hex(link.info.id);
    EXPECT_NE(link.factory->construct, nullptr) << Hex(link.info.id);
    EXPECT_GT(link.factory->size, 0u) << Hex(link.info.id);
    EXPECT_GT(link.factory->align, 0u) << Hex(link.info.id);
    // An address that is a multiple of the arena's alignment suits an object only if the object's
    // alignment divides it. With an arena alignment of 8, objects needing 4 or 8 would pass and
    // one needing 16 would fail.
    EXPECT_EQ(vexa::kItemArenaAlign % link.factory->align, 0u)
        << Hex(link.info.id) << " needs " << link.factory->align << "-byte alignment";
  });
}

TEST(Catalogue, EveryGroupHasItsLinkCounts) {
  ASSERT_EQ(vexa::kChainCount, std::size(kGroups));
  uint32_t links = 0;
  uint32_t registering = 0;
  for (uint32_t c = 0; c < vexa::kChainCount && c < std::size(kGroups); ++c) {
    const RegistrationChain& chain = *vexa::kChains[c];
    uint32_t group_registering = 0;
    uint32_t group_internal = 0;
    // The conditional picks which counter to increment; whatever is not kRegistering counts as
    // internal.
    for (uint32_t i = 0; i < chain.count; ++i)
      ++(chain.links[i].form == LinkForm::kRegistering ? group_registering : group_internal);
    links += chain.count;
    registering += group_registering;
    EXPECT_EQ(chain.count, kGroups[c].links) << "group " << Group(chain.group);
    EXPECT_EQ(group_registering, kGroups[c].registering) << "group " << Group(chain.group);
    EXPECT_EQ(group_internal, kGroups[c].internal) << "group " << Group(chain.group);
  }
  // The totals come from the chains themselves, not from the table, so they also catch a table row
  // and the constants drifting apart.
  EXPECT_EQ(links, kAllLinks);
  EXPECT_EQ(registering, kAllRegistering);
}

}  // namespace
}  // namespace vexatest::framework_catalogue
