// The item tool's presentation table against the catalogue it describes.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "framework/chain.h"
#include "presentation.h"

namespace vexatest::itemtool_presentation_catalogue {
namespace {

TEST(ItemPresentationTable, NamesOnlyCatalogueItemsEachOnce) {
  std::set<uint32_t> catalogue;
  for (uint32_t c = 0; c < vexa::kChainCount; ++c)
    for (uint32_t l = 0; l < vexa::kChains[c]->count; ++l)
      catalogue.insert(vexa::kChains[c]->links[l].info.id);
  std::set<uint32_t> seen;
  for (const itemtool::Presentation& row : itemtool::Presentations()) {
    char id[12];
    std::snprintf(id, sizeof id, "%08X", row.id);
    EXPECT_EQ(catalogue.count(row.id), 1u) << id << " is not in the catalogue";
    EXPECT_TRUE(seen.insert(row.id).second) << id << " has two rows";
  }
}

}  // namespace
}  // namespace vexatest::itemtool_presentation_catalogue
