// Items that mirror a field of a UEFI variable: one read, then the cache;
// stores only with the store bit.
#include <string>

#include "item_fixture.h"

namespace vexatest {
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
  EXPECT_EQ(first.status, 1);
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

  EXPECT_EQ(Set(c.id, 7, 2).status, 1);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Get(c.id).value, 3);

  EXPECT_EQ(Set(c.id, 5, 1).status, 1);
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
                         ::testing::Values(DefaultCase{0, 0x21}, DefaultCase{1, 1},
                                           DefaultCase{0xFF, 1}));

TEST_F(VariableItemTest, UnavailableServiceReadsZeroAndStoresNothing) {
  UseVariant({{"variable_service", {{"publish_ramb", false}}}});
  Poke("Setup", vexasim::kSetupGuid, 0x002, 1, 1);
  LoadProvider();
  auto got = Get(0x10080003);
  EXPECT_EQ(got.value, 0);
  EXPECT_EQ(got.status, 0x21);
  EXPECT_EQ(Set(0x10080003, 0, 1).status, 1);
  EXPECT_EQ(Peek("Setup", vexasim::kSetupGuid, 0x002), 1u);
  EXPECT_TRUE(service().Requests().empty());
}

TEST_F(VariableItemTest, MirrorsAreBuiltButNeverRegistered) {
  LoadProvider();
  for (uint32_t id :
       {0x0300FF13u, 0x03FF0001u, 0x03FF0020u, 0x0B24FF00u, 0x0B24FF16u, 0x0B24FF84u, 0x0B24FF8Bu})
    EXPECT_FALSE(Registered(id)) << std::hex << id;
}

}  // namespace
}  // namespace vexatest
