// Overclocking profile and power management items of groups 0x09 and 0x0B.
#include <string>
#include <vector>

#include "item_fixture.h"
#include "item_status.h"

namespace vexatest::power_items {
namespace {

// The tests drive single items by id through Get and Set on a simulated board, then check the
// status and value returned, the writes requested and the bytes left in the firmware variables.
// Board variants and seeded bytes go in before LoadProvider, so the provider starts from them.
// Tests that loop over a table unload the provider at the end of each pass, which lets the next
// case prepare its own board. Writes() and Reads() cover everything since the board was set up or
// ClearRequests was last called.
const vexasim::Guid& kOcmr = vexasim::kOcmrGuid;
const char* const kOcmrName = "VARSTORE_OCMR_SETTINGS_NAME";

using PowerItems = VariableItemTest;

// The two values of MSR 0xCE differ only in bit 28, which tells whether the turbo ratio limits are
// programmable. With it clear the item is missing from the registered list altogether, rather than
// registered and failing.
TEST_F(PowerItems, CustomizedRatioSettingNeedsProgrammableTurboRatios) {
  struct Case {
    const char* platform_info;
    bool registered;
  };
  for (const Case& c : {Case{"0x0008083810012400", true}, Case{"0x0008083800012400", false}}) {
    UseVariant({{"processor", {{"msr", {{"0xCE", c.platform_info}}}}}});
    LoadProvider();
    EXPECT_EQ(Registered(0x09060001), c.registered) << c.platform_info;
    // Its neighbour in the chain is there either way.
    EXPECT_TRUE(Registered(0x09080000));
    UnloadProvider();
  }
}

// The value read does not follow the stored byte: it is 2 with 0 stored and still 2 after a 1 has
// been written. Setting 0xFF answers Done but sends no write, even with the store bit.
TEST_F(PowerItems, CustomizedRatioSettingReadsTwoAndKeepsOnFF) {
  Poke(kOcmrName, kOcmr, 0x35, 1, 0);
  LoadProvider();
  auto got = Get(0x09060001);
  EXPECT_EQ(got.value, 2);
  EXPECT_EQ(got.status, kStatusDone);
  service().ClearRequests();
  EXPECT_EQ(Set(0x09060001, 0xFF, 1).status, kStatusDone);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Set(0x09060001, 1, 1).status, kStatusDone);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Peek(kOcmrName, kOcmr, 0x35), 1u);
  EXPECT_EQ(Get(0x09060001).value, 2);
}

TEST_F(PowerItems, HelixOverclockingIsNeverMarkedAsDefault) {
  LoadProvider();
  const ItemInfo info = Info(0x09080000);
  // The count includes the empty slot at index 2, so code that walks the options has to expect a
  // null pointer before the last entry.
  ASSERT_EQ(info.count, 6);
  EXPECT_STREQ(info.options[0], "Auto");
  EXPECT_EQ(info.options[2], nullptr);
  EXPECT_STREQ(info.options[5], "Memory EPP");
  auto got = Get(0x09080000);
  EXPECT_EQ(got.value, 0);
  // A plain kStatusDone is expected for value 0, where kStatusDoneDefault would mark a default.
  EXPECT_EQ(got.status, kStatusDone);
  EXPECT_EQ(Set(0x09080000, 3, 1).status, kStatusDone);
  EXPECT_EQ(Peek(kOcmrName, kOcmr, 0x00), 3u);
}

TEST_F(PowerItems, SystemPerformanceHoldsTheLastByte) {
  LoadProvider();
  EXPECT_EQ(Get(0x0B060001).value, 0);
  // Operation 0 lacks the store bit, so the value lives in the provider only: 0x1234 is cut to
  // 0x34 and no variable is written.
  EXPECT_EQ(Set(0x0B060001, 0x1234, 0).status, kStatusDone);
  EXPECT_EQ(Get(0x0B060001).value, 0x34);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(PowerItems, SetTurboProfileStoresProfileAndOffFlag) {
  struct Case {
    int32_t value;
    uint32_t operation;
    bool stores;
    uint32_t profile;  // byte 0x30
    uint32_t off;      // byte 0x31
    // After a store the host's value comes back as the off flag; without one it comes back
    // unchanged, as the last case shows with 2.
    int32_t host_value_after;
  };
  // The low digit of the value becomes the profile, and the off flag is set where 0x10 leaves that
  // digit zero: 0x13 gives profile 3 and off 0, 0x10 gives profile 0 and off 1. Operation 3 stores
  // because it contains bit 0; operation 2 leaves both seeded 0x77 bytes alone.
  const Case kCases[] = {
      {2, 1, true, 2, 0, 0},
      {0x10, 1, true, 0, 1, 1},
      {0x13, 3, true, 3, 0, 0},
      {2, 2, false, 0x77, 0x77, 2},
  };
  for (const Case& c : kCases) {
    UseBoard(vexasim::ReferenceBoardConfig());
    Poke(kOcmrName, kOcmr, 0x30, 1, 0x77);
    Poke(kOcmrName, kOcmr, 0x31, 1, 0x77);
    LoadProvider();
    auto set = Set(0x0B060024, c.value, c.operation);
    EXPECT_EQ(set.status, kStatusDone);
    EXPECT_EQ(set.value, c.host_value_after) << c.value;
    // The requests are not cleared after loading, so this also requires that loading itself writes
    // nothing.
    EXPECT_EQ(Writes().size(), c.stores ? 2u : 0u);
    EXPECT_EQ(Peek(kOcmrName, kOcmr, 0x30), c.profile) << c.value;
    EXPECT_EQ(Peek(kOcmrName, kOcmr, 0x31), c.off) << c.value;
    // Reading gives 1 in every case, whatever was set or stored.
    EXPECT_EQ(Get(0x0B060024).value, 1);
    EXPECT_TRUE(HasTrace("apply TURBO_PROFILE_SETTINGS Done\r\n"));
    UnloadProvider();
  }
}

// An entry's position in the table matters: entry i is matched with the i-th write and with
// bytes[i] of a case.
struct StoredByte {
  const char* variable;
  const vexasim::Guid* guid;
  uint32_t offset;
};

// The sixteen option items in chain order.
const StoredByte kOptionBytes[] = {
    {"CpuSetup", &vexasim::kCpuSetupGuid, 0x0A},  {"CpuSetup", &vexasim::kCpuSetupGuid, 0x15},
    {"CpuSetup", &vexasim::kCpuSetupGuid, 0x4C},  {"Setup", &vexasim::kSetupGuid, 0x53},
    {"Setup", &vexasim::kSetupGuid, 0x54},        {"PchSetup", &vexasim::kPchSetupGuid, 0x518},
    {"PchSetup", &vexasim::kPchSetupGuid, 0x11C}, {"SaSetup", &vexasim::kSaSetupGuid, 0xAE},
    {"SaSetup", &vexasim::kSaSetupGuid, 0xAD},    {"SaSetup", &vexasim::kSaSetupGuid, 0x37B},
    {"PchSetup", &vexasim::kPchSetupGuid, 0x53},  {"PchSetup", &vexasim::kPchSetupGuid, 0x54},
    {"PchSetup", &vexasim::kPchSetupGuid, 0x55},  {"PchSetup", &vexasim::kPchSetupGuid, 0x56},
    {"PchSetup", &vexasim::kPchSetupGuid, 0x57},  {"PchSetup", &vexasim::kPchSetupGuid, 0x58},
};

TEST_F(PowerItems, PowerSaveCStateStoresAllSixteenBytesInOrder) {
  struct Case {
    int32_t value;
    std::vector<uint32_t> bytes;
    int32_t reads_back;
  };
  const Case kCases[] = {
      {1, {1, 1, 6, 1, 1, 2, 2, 2, 2, 3, 0, 0, 0, 0, 0, 0}, 1},
      {0, {1, 0xFF, 0xFF, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : kCases) {
    UseBoard(vexasim::ReferenceBoardConfig());
    // 0x99 occurs in neither expected row, so a byte the item skipped would show.
    for (const StoredByte& b : kOptionBytes) Poke(b.variable, *b.guid, b.offset, 1, 0x99);
    LoadProvider();
    service().ClearRequests();
    // The host's operation does not matter: the bytes are always stored.
    EXPECT_EQ(Set(0x0B060055, c.value, 0).status, kStatusDone);
    const auto writes = Writes();
    // Must stop the test on a mismatch, since the loop below uses the write's index in two
    // sixteen-entry tables.
    ASSERT_EQ(writes.size(), 16u);
    for (size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(vexasim::VariableStore::Narrow(writes[i].name), kOptionBytes[i].variable) << i;
      EXPECT_EQ(writes[i].offset, kOptionBytes[i].offset) << i;
      EXPECT_EQ(writes[i].value, c.bytes[i]) << i;
      EXPECT_EQ(Peek(kOptionBytes[i].variable, *kOptionBytes[i].guid, kOptionBytes[i].offset),
                c.bytes[i])
          << i;
    }
    EXPECT_EQ(Get(0x0B060055).value, c.reads_back);
    // This item mirrors entry 1, CpuSetup 0x15. A stored 0xFF reads as 255, not as -1.
    EXPECT_EQ(Get(0x0B070061).value, static_cast<int32_t>(c.bytes[1]));
    EXPECT_EQ(Reads(), 0u);  // the stores filled the caches
    UnloadProvider();
  }
}

TEST_F(PowerItems, PowerSaveCStateReadsOneOnlyForCStatesOnAndDeepestLimit) {
  struct Case {
    uint32_t c_states;
    uint32_t package_limit;
    int32_t value;
  };
  // Starting from the one pair that reads 1, each further case changes a single byte, so both
  // conditions are shown to be needed.
  for (const Case& c : {Case{1, 6, 1}, Case{0xFF, 6, 0}, Case{1, 0xFF, 0}, Case{1, 5, 0}}) {
    UseBoard(vexasim::ReferenceBoardConfig());
    Poke("CpuSetup", vexasim::kCpuSetupGuid, 0x15, 1, c.c_states);
    Poke("CpuSetup", vexasim::kCpuSetupGuid, 0x4C, 1, c.package_limit);
    LoadProvider();
    auto got = Get(0x0B060055);
    EXPECT_EQ(got.value, c.value) << c.c_states << "/" << c.package_limit;
    EXPECT_EQ(got.status, kStatusDone);
    UnloadProvider();
  }
}

TEST_F(PowerItems, GroupChainsRegisterInCatalogueOrder) {
  LoadProvider();
  std::vector<uint32_t> groups;
  for (uint32_t id : RegisteredIds())
    if (id >> 24 == 0x09 || id >> 24 == 0x0B) groups.push_back(id);
  // Chain order is not numeric order: 0x0B060055 comes after the whole 0x0B0700xx run.
  const std::vector<uint32_t> expected = {
      0x090600A0, 0x09060001, 0x09080000, 0x0B0600A0, 0x0B060001, 0x0B060024,
      0x0B070060, 0x0B070061, 0x0B070062, 0x0B070063, 0x0B070064, 0x0B070065,
      0x0B070066, 0x0B070067, 0x0B070068, 0x0B070069, 0x0B070070, 0x0B070071,
      0x0B070072, 0x0B070073, 0x0B070074, 0x0B070075, 0x0B060055};
  // Package power items, when built, follow "Set Power Save C-state".
  ASSERT_GE(groups.size(), expected.size());
  // Only the leading part is compared; the size check above keeps the end iterator within the
  // list.
  EXPECT_EQ(std::vector<uint32_t>(groups.begin(), groups.begin() + expected.size()), expected);
  EXPECT_STREQ(Info(0x0B070069).caption, "PEG - ASPM");
  EXPECT_EQ(Info(0x0B060055).flags, 0x08000000u);
  EXPECT_EQ(Info(0x0B060024).count, 3);
}

}  // namespace
}  // namespace vexatest::power_items
