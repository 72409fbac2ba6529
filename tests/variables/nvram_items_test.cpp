// Items that mirror a field of a UEFI variable: one read, then the cache;
// stores only with the store bit.
#include <nlohmann/json.hpp>
#include <string>

#include "item_fixture.h"
#include "item_status.h"

namespace vexatest::nvram_items {
namespace {

using vexasim::Guid;

struct FieldCase {
  uint32_t id;
  const char* variable;
  const Guid* guid;
  uint32_t offset;
};

// One registered item of each variable class.
const FieldCase kFields[] = {
    {0x10080003, "Setup", &vexasim::kSetupGuid, 0x002},
    {0x10080004, "Setup", &vexasim::kSetupGuid, 0xD03},
    {0x0B070061, "CpuSetup", &vexasim::kCpuSetupGuid, 0x15},
    {0x0B070065, "PchSetup", &vexasim::kPchSetupGuid, 0x518},
    {0x0B070075, "PchSetup", &vexasim::kPchSetupGuid, 0x58},
    {0x0B070069, "SaSetup", &vexasim::kSaSetupGuid, 0x37B},
};

class VariableField : public VariableItemTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(VariableField, FirstGetReadsOnceThenAnswersFromTheCache) {
  const FieldCase& c = GetParam();
  Poke(c.variable, *c.guid, c.offset, 1, 0x5A);
  LoadProvider();
  service().ClearRequests();

  auto first = Get(c.id);
  EXPECT_EQ(first.status, kStatusDone);
  EXPECT_EQ(first.value, 0x5A);
  ASSERT_EQ(Reads(), 1u);
  const auto& r = service().Requests()[0];
  EXPECT_EQ(vexasim::VariableStore::Narrow(r.name), c.variable);
  EXPECT_EQ(r.guid, *c.guid);
  EXPECT_EQ(r.offset, c.offset);
  EXPECT_EQ(r.size, 1u);

  // The firmware's copy changes behind the provider's back: not seen.
  Poke(c.variable, *c.guid, c.offset, 1, 0x11);
  auto second = Get(c.id);
  EXPECT_EQ(second.value, 0x5A);
  EXPECT_EQ(Reads(), 1u);
}

TEST_P(VariableField, StoresOnlyWithTheStoreBit) {
  const FieldCase& c = GetParam();
  Poke(c.variable, *c.guid, c.offset, 1, 3);
  LoadProvider();
  EXPECT_EQ(Get(c.id).value, 3);
  service().ClearRequests();

  EXPECT_EQ(Set(c.id, 7, 2).status, kStatusDone);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Get(c.id).value, 3);

  EXPECT_EQ(Set(c.id, 5, 1).status, kStatusDone);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].offset, c.offset);
  EXPECT_EQ(Writes()[0].size, 1u);
  EXPECT_EQ(Writes()[0].value, 5u);
  EXPECT_EQ(Peek(c.variable, *c.guid, c.offset), 5u);
  EXPECT_EQ(Get(c.id).value, 5);
  EXPECT_EQ(Reads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Items, VariableField, ::testing::ValuesIn(kFields));

struct DefaultCase {
  uint32_t stored;
  int32_t status;
};

class FastBootDefault : public VariableItemTest,
                        public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(FastBootDefault, ValueEqualToTheDefaultIsMarked) {
  Poke("Setup", vexasim::kSetupGuid, 0x002, 1, GetParam().stored);
  LoadProvider();
  EXPECT_EQ(Get(0x10080003).status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Values, FastBootDefault,
                         ::testing::Values(DefaultCase{0, kStatusDoneDefault},
                                           DefaultCase{1, kStatusDone},
                                           DefaultCase{0xFF, kStatusDone}));

// The variable service cannot be reached: the item reports the failure,
// caches nothing and stores nothing.
struct UnavailableCase {
  const char* name;
  nlohmann::json patch;
  bool buffer_unmappable;
};

class UnavailableService : public VariableItemTest,
                           public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(UnavailableService, ItemFailsCachesNothingAndStoresNothing) {
  const UnavailableCase& c = GetParam();
  UseVariant(c.patch);
  Poke("Setup", vexasim::kSetupGuid, 0x002, 1, 1);
  LoadProvider();
  const uint64_t buffer = service().BufferAddress();
  if (c.buffer_unmappable) board().Memory().MemoryFaults().Set("unmappable_pages", {buffer});
  service().ClearRequests();

  auto got = Get(0x10080003);
  EXPECT_EQ(got.status, kStatusFailed);
  EXPECT_EQ(got.value, 0);
  EXPECT_EQ(Set(0x10080003, 0, 1).status, kStatusFailed);
  EXPECT_EQ(Peek("Setup", vexasim::kSetupGuid, 0x002), 1u);
  // Items that store or read through mirror items report their failure too,
  // and keep nothing they could not store.
  EXPECT_EQ(Set(0x0B060024, 2, 1).status, kStatusFailed);
  constexpr uint32_t kPptCtrl = 0x0B060080;
  const int32_t mode = Get(kPptCtrl).value;
  EXPECT_EQ(Set(kPptCtrl, mode, 1).status, kStatusFailed);
  EXPECT_EQ(Set(kPptCtrl, 1 - mode, 1).status, kStatusFailed);
  EXPECT_EQ(Get(kPptCtrl).value, mode);
  // The stored commit of the P-core ratios stores the ratio mode.
  EXPECT_EQ(Set(0x030600F0, 0xFF, 0).status, kStatusDone);
  EXPECT_EQ(Set(0x03060013, 0, 1).status, kStatusFailed);
  // Without the buffer from the start the stored limits were never read.
  if (!c.buffer_unmappable) {
    EXPECT_EQ(Get(0x0B060083).status, kStatusFailed);  // "PPT PS Flag"
  }
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);

  // Nothing was cached: once the buffer maps again the stored value is read.
  if (c.buffer_unmappable) {
    board().Memory().MemoryFaults().ClearAll();
    got = Get(0x10080003);
    EXPECT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.value, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UnavailableService,
    ::testing::Values(
        UnavailableCase{"NoRsdp", {{"acpi", {{"faults", {{"rsdp_missing", true}}}}}}, false},
        UnavailableCase{"NoRamb", {{"variable_service", {{"publish_ramb", false}}}}, false},
        UnavailableCase{"NoSmiCommandPort", {{"acpi", {{"smi_command_port", 0}}}}, false},
        UnavailableCase{"BufferUnmappable", nlohmann::json::object(), true}),
    [](const auto& test) { return std::string(test.param.name); });

// A read whose request never reached the buffer must not answer with what an
// earlier request left there.
TEST_F(VariableItemTest, FailedReadDoesNotAnswerTheEarlierRequest) {
  Poke("Setup", vexasim::kSetupGuid, 0xD03, 1, 2);
  Poke("Setup", vexasim::kSetupGuid, 0x002, 1, 1);
  LoadProvider();
  ASSERT_EQ(Get(0x10080004).value, 2);
  // The first mapping of the buffer (placing the request) fails, the read-back
  // would not.
  const uint64_t buffer = service().BufferAddress();
  board().Memory().MemoryFaults().Set("failed_page_mappings", {{std::to_string(buffer), 1}});
  auto got = Get(0x10080003);
  EXPECT_EQ(got.status, kStatusFailed);
  EXPECT_EQ(got.value, 0);
  board().Memory().MemoryFaults().ClearAll();
  got = Get(0x10080003);
  EXPECT_EQ(got.status, kStatusDone);
  EXPECT_EQ(got.value, 1);
}

TEST_F(VariableItemTest, MirrorsAreBuiltButNeverRegistered) {
  LoadProvider();
  for (uint32_t id :
       {0x0300FF13u, 0x03FF0001u, 0x03FF0020u, 0x0B24FF00u, 0x0B24FF16u, 0x0B24FF84u, 0x0B24FF8Bu})
    EXPECT_FALSE(Registered(id)) << std::hex << id;
}

}  // namespace
}  // namespace vexatest::nvram_items
