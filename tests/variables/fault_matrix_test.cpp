// The fault matrix of the item calls: for every registered item, a GetItem
// and a storing, applying SetItem, each run once without faults and then
// once per physical mapping (and allocation) it makes, with that one failing.
// Every run must end with a status the host knows, give back every mapping
// and allocation it took, and report success only with the value and the
// firmware variables of the fault-free run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/item.h"
#include "item_fixture.h"

namespace vexatest {
namespace {

enum class Call { kGet, kSetStoreApply };
enum class Fault { kNone, kMap, kAlloc };

struct Outcome {
  int32_t status = 0;
  int32_t value = 0;
  nlohmann::json variables;
  int maps = 0;    // mapping attempts during the call
  int allocs = 0;  // allocation attempts
  size_t liveMaps = 0, liveAllocs = 0;
  size_t liveMapsBefore = 0, liveAllocsBefore = 0;
};

bool KnownStatus(int32_t status) {
  return status == 0 || status == 1 || status == 2 || status == 0x21 || status == 0x40;
}
bool Succeeded(int32_t status) {
  return status == 1 || status == 0x21;
}

// The matrix runs one item group per test, so that each stays short.
constexpr uint32_t kGroups[] = {0x00, 0x03, 0x04, 0x06, 0x09, 0x0B, 0x0E, 0x10, 0x11, 0x13};

class ItemFaultMatrix : public VariableItemTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // One call on a fresh board and provider; with a fault, the `nth` mapping
  // or allocation of the call fails.
  Outcome Run(uint32_t id, Call call, Fault fault, int nth) {
    UnloadProvider();
    UseBoard(vexasim::ReferenceBoardConfig());
    LoadProvider();
    Outcome out;
    auto& memory = board().Memory();
    out.liveMapsBefore = memory.LiveMappings();
    out.liveAllocsBefore = memory.LiveAllocations();
    memory.fail_map = [&](uint64_t, uint32_t) { return ++out.maps == nth && fault == Fault::kMap; };
    memory.fail_alloc = [&](uint32_t) { return ++out.allocs == nth && fault == Fault::kAlloc; };
    const vexasim::ItemResult r =
        call == Call::kGet ? Get(id) : Set(id, 0, ITEM_OPERATION_STORE | ITEM_OPERATION_APPLY);
    memory.fail_map = nullptr;
    memory.fail_alloc = nullptr;
    out.status = r.status;
    out.value = r.value;
    out.liveMaps = memory.LiveMappings();
    out.liveAllocs = memory.LiveAllocations();
    nlohmann::json state;
    board().SaveState(state);
    out.variables = state.value("variables", nlohmann::json());
    return out;
  }
};

TEST_F(VariableItemTest, FaultMatrixCoversEveryRegisteredGroup) {
  LoadProvider();
  for (uint32_t id : RegisteredIds())
    EXPECT_NE(std::find(std::begin(kGroups), std::end(kGroups), vexa::ItemGroup(id)),
              std::end(kGroups))
        << std::hex << id;
}

TEST_P(ItemFaultMatrix, EveryMappingAndAllocationFailureEndsAsDefined) {
  LoadProvider();
  std::vector<uint32_t> ids;
  for (uint32_t id : RegisteredIds())
    if (vexa::ItemGroup(id) == GetParam()) ids.push_back(id);
  ASSERT_FALSE(ids.empty());
  int cells = 0, faultedCells = 0;
  for (uint32_t id : ids) {
    for (Call call : {Call::kGet, Call::kSetStoreApply}) {
      SCOPED_TRACE(testing::Message() << std::hex << "item 0x" << id
                                      << (call == Call::kGet ? " GetItem" : " SetItem"));
      const Outcome clean = Run(id, call, Fault::kNone, 0);
      ++cells;
      EXPECT_TRUE(KnownStatus(clean.status)) << clean.status;
      for (Fault fault : {Fault::kMap, Fault::kAlloc}) {
        const int points = fault == Fault::kMap ? clean.maps : clean.allocs;
        for (int nth = 1; nth <= points; ++nth) {
          SCOPED_TRACE(testing::Message() << (fault == Fault::kMap ? "mapping " : "allocation ")
                                          << std::dec << nth << " of " << points << " fails");
          const Outcome o = Run(id, call, fault, nth);
          ++cells;
          ++faultedCells;
          EXPECT_TRUE(KnownStatus(o.status)) << o.status;
          EXPECT_EQ(o.liveMaps, o.liveMapsBefore);
          EXPECT_EQ(o.liveAllocs, o.liveAllocsBefore);
          if (Succeeded(o.status)) {
            EXPECT_EQ(o.value, clean.value) << "success with another value";
            EXPECT_TRUE(o.variables == clean.variables) << "success with other variables";
          }
        }
      }
    }
  }
  RecordProperty("cells", cells);
  RecordProperty("faulted_cells", faultedCells);
  std::printf("item fault matrix, group %02X: %d cells, %d with a fault\n", GetParam(), cells,
              faultedCells);
}

INSTANTIATE_TEST_SUITE_P(Groups, ItemFaultMatrix, ::testing::ValuesIn(kGroups),
                         [](const auto& test) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Group%02X", test.param);
                           return std::string(name);
                         });

}  // namespace
}  // namespace vexatest
