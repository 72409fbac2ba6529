// Boot options and the RGB LED switches of groups 0x10 and 0x13.
#include <string>

#include "devices/acpi_tables.h"
#include "devices/global_lock.h"
#include "item_fixture.h"
#include "item_status.h"

namespace vexatest::board_items {
namespace {

using BoardItems = VariableItemTest;

TEST_F(BoardItems, EnterBiosSettingSetsBootToSetupAndKeepsTheOtherBits) {
  for (int32_t value : {0, 1, 0x55}) {
    UseBoard(vexasim::ReferenceBoardConfig());
    Poke("OsIndications", vexasim::kEfiGlobalVariableGuid, 0, 1, 0x44);
    Poke("OsIndications", vexasim::kEfiGlobalVariableGuid, 1, 1, 0x12);
    LoadProvider();
    EXPECT_EQ(Set(0x10070002, value, 0).status, kStatusDone);
    EXPECT_EQ(Peek("OsIndications", vexasim::kEfiGlobalVariableGuid, 0), 0x45u) << value;
    EXPECT_EQ(Peek("OsIndications", vexasim::kEfiGlobalVariableGuid, 1), 0x12u);
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0].size, 1u);
    EXPECT_EQ(Get(0x10070002).status, kStatusNotSupported);
    UnloadProvider();
  }
}

TEST_F(BoardItems, BootOptionsHaveTheirChoices) {
  LoadProvider();
  const ItemInfo fast = Info(0x10080003);
  EXPECT_STREQ(fast.caption, "Fast Boot");
  ASSERT_EQ(fast.count, 2);
  EXPECT_STREQ(fast.options[1], "Auto");
  const ItemInfo g3 = Info(0x10080004);
  EXPECT_STREQ(g3.caption, "Boot mode afer G3");
  EXPECT_STREQ(g3.options[0], "Normal Boot");
  EXPECT_STREQ(g3.options[1], "Fast Boot");
  EXPECT_EQ(Set(0x10080004, 1, 1).status, kStatusDone);
  EXPECT_EQ(Peek("Setup", vexasim::kSetupGuid, 0xD03), 1u);
}

// The LED byte holds the switch and a companion setting.
struct LedCase {
  uint32_t stored;
  bool read_first;
  int32_t reads;  // value GetItem reports (host passed 0x77)
  int32_t set_value;
  uint32_t stored_after;
};

const LedCase kLedCases[] = {
    // stored  read   reads  set  stored after
    {2, true, 1, 0, 1},
    {2, true, 1, 1, 2},
    {3, true, 0, 1, 0},
    {3, true, 0, 0, 3},
    {0, true, 1, 0, 3},
    {1, true, 0, 1, 2},
    {3, false, 0, 1, 2},  // before any GetItem the
                          // companion is 0
    {3, false, 0, 0, 1},
    {7, true, 0x77, 1, 2},  // unknown code: value and companion untouched
};

class LedSwitch : public VariableItemTest, public ::testing::WithParamInterface<LedCase> {};

TEST_P(LedSwitch, DecodesAndKeepsTheCompanion) {
  const LedCase& c = GetParam();
  for (uint32_t id : {0x13060040u, 0x13060044u}) {
    UseBoard(vexasim::ReferenceBoardConfig());
    const uint32_t offset = id == 0x13060040u ? 3 : 4;
    Poke("SetupLedData", vexasim::kSetupGuid, offset, 1, c.stored);
    LoadProvider();
    if (c.read_first) {
      auto got = Get(id, 0x77);
      EXPECT_EQ(got.status, kStatusDone);
      EXPECT_EQ(got.value, c.reads);
    }
    service().ClearRequests();
    // The store bit does not matter: every set writes the byte.
    EXPECT_EQ(Set(id, c.set_value, 0).status, kStatusDone);
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Peek("SetupLedData", vexasim::kSetupGuid, offset), c.stored_after)
        << std::hex << id << " stored " << c.stored;
    UnloadProvider();
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, LedSwitch, ::testing::ValuesIn(kLedCases));

TEST_F(BoardItems, LedSwitchWritesUnderTheGlobalLock) {
  LoadProvider();
  log().Clear();
  service().ClearRequests();
  ASSERT_EQ(Set(0x13060040, 0, 1).status, kStatusDone);
  auto* lock = board().Find<vexasim::GlobalLock>();
  EXPECT_EQ(lock->LockWord(), 0u);
  // Lock taken (the GBL_EN read) before the variable SMI.
  const auto& entries = log().Entries();
  size_t gbl_read = entries.size(), smi = entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == vexasim::AccessKind::kPortRead && entries[i].address == 0x1800 &&
        gbl_read == entries.size())
      gbl_read = i;
    if (entries[i].kind == vexasim::AccessKind::kPortWrite && entries[i].address == 0xB2) smi = i;
  }
  EXPECT_LT(gbl_read, smi);
}

TEST_F(BoardItems, LedSwitchWaitsForTheFirmwareToReleaseTheLock) {
  UseVariant({{"global_lock", {{"faults", {{"stuck_semaphore", 1500}}}}}});
  LoadProvider();
  const uint64_t start = board().Clock().NowMs();
  ASSERT_LT(start, 1000u);  // loading did not wait for the lock
  EXPECT_EQ(Set(0x13060040, 0, 1).status, kStatusDone);
  EXPECT_GE(board().Clock().NowMs(), 1500u);
  EXPECT_EQ(Peek("SetupLedData", vexasim::kSetupGuid, 3), 1u);
}

TEST_F(BoardItems, LedSwitchThatCannotTakeTheLockChangesNothing) {
  UseVariant({{"global_lock", {{"faults", {{"stuck_semaphore", -1}}}}}});
  Poke("SetupLedData", vexasim::kSetupGuid, 3, 1, 0);
  LoadProvider();
  // The item leaves the preset status; the host sees "failed".
  EXPECT_EQ(Set(0x13060040, 0, 1).status, kStatusFailed);
  EXPECT_TRUE(HasTrace("item 13060040: SetItem did not complete\r\n"));
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Peek("SetupLedData", vexasim::kSetupGuid, 3), 0u);
  EXPECT_EQ(Get(0x13060040).value, 1);
}

// A release that found the lock word unmappable would leave the lock, which
// the firmware shares, held for ever.
TEST_F(BoardItems, LedSwitchGivesTheLockBackWhenTheFacsCannotBeMappedAgain) {
  LoadProvider();
  auto* lock = board().Find<vexasim::GlobalLock>();
  const uint64_t facs = board().Find<vexasim::AcpiTables>()->FacsAddress();
  board().Memory().MemoryFaults().Set("failed_page_mappings", {{std::to_string(facs), 2}});
  EXPECT_EQ(Set(0x13060040, 0, 1).status, kStatusDone);
  EXPECT_EQ(log().Count(vexasim::AccessKind::kMapFailed), 0u);  // the release kept its mapping
  EXPECT_EQ(lock->LockWord(), 0u);
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
  board().Memory().MemoryFaults().ClearAll();
  EXPECT_EQ(Set(0x13060040, 1, 1).status, kStatusDone);
  EXPECT_EQ(lock->LockWord(), 0u);
}

// Without the variable service at load the LED byte is unknown: nothing is
// reported or written until it has been read.
TEST_F(BoardItems, LedSwitchWithAnUnreadByteAnswersNothingUntilItIsRead) {
  Poke("SetupLedData", vexasim::kSetupGuid, 3, 1, 2);  // on, companion 0
  const uint64_t buffer = service().BufferAddress();
  board().Memory().MemoryFaults().Set("unmappable_pages", {buffer});
  LoadProvider();
  EXPECT_EQ(Get(0x13060040).status, kStatusFailed);
  EXPECT_EQ(Set(0x13060040, 0, 1).status, kStatusFailed);
  board().Memory().MemoryFaults().ClearAll();
  EXPECT_EQ(Set(0x13060040, 0, 1).status, kStatusFailed);  // SetItem does not read
  EXPECT_TRUE(Writes().empty());
  const auto got = Get(0x13060040, 0x77);
  EXPECT_EQ(got.status, kStatusDone);
  EXPECT_EQ(got.value, 1);
  EXPECT_EQ(Set(0x13060040, 0, 1).status, kStatusDone);
  EXPECT_EQ(Peek("SetupLedData", vexasim::kSetupGuid, 3), 1u);
}

TEST_F(BoardItems, EnterBiosSettingFailsWhenTheServiceIsUnavailable) {
  Poke("OsIndications", vexasim::kEfiGlobalVariableGuid, 0, 1, 0x40);
  LoadProvider();
  // Only the read's request cannot be placed; the write would go through and
  // must not overwrite the other indications with a guess.
  const uint64_t buffer = service().BufferAddress();
  board().Memory().MemoryFaults().Set("failed_page_mappings", {{std::to_string(buffer), 1}});
  EXPECT_EQ(Set(0x10070002, 1, 0).status, kStatusFailed);
  board().Memory().MemoryFaults().ClearAll();
  EXPECT_EQ(Peek("OsIndications", vexasim::kEfiGlobalVariableGuid, 0), 0x40u);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(BoardItems, LedSwitchesAreTheWholeGroup) {
  LoadProvider();
  const std::vector<uint32_t> group = RegisteredIdsOfGroup(0x13);
  EXPECT_EQ(group, (std::vector<uint32_t>{0x13060040, 0x13060044}));
  const ItemInfo info = Info(0x13060044);
  EXPECT_STREQ(info.caption, "RGB LED S5 Switch");
  EXPECT_EQ(info.defaultValue, 1);
  EXPECT_EQ(info.step, 1);
  EXPECT_EQ(info.count, 2);
}

}  // namespace
}  // namespace vexatest::board_items
