// Processor ratio and base clock items of group 0x03.
#include <algorithm>

#include "cpu_fixture.h"
#include "expected_descriptor.h"
#include "item_status.h"

namespace vexatest::ratio_items {
namespace {

constexpr uint32_t kBclk = 0x03010011;
constexpr uint32_t kGraphics = 0x03010060;
constexpr uint32_t kPSelect = 0x030600F0;
constexpr uint32_t kESelect = 0x030600F5;
constexpr uint32_t kDefaultPRatio = 0x030600F9;
constexpr uint32_t kPRatio = 0x03060013;
constexpr uint32_t kERatio = 0x03060015;
constexpr uint32_t kRing = 0x030600FD;
constexpr uint32_t kAvx = 0x03060F0A;
constexpr uint32_t kCoreVoltage = 0x030D0012;
constexpr uint32_t kSaVoltage = 0x030D0022;
constexpr uint32_t kL2Voltage = 0x030D0026;
constexpr uint32_t kCacheVoltage = 0x030D0028;

using Descriptor = ExpectedDescriptor;

// The reference processor: fully unlocked, P-core maximum non-turbo ratio
// 36, overclocking maximum 0x55, ring maximum 0x40, graphics maximum 0x32.
const Descriptor kReference[] = {
    {kBclk, "BCLK Frequency", 0x08000000, 0x1770, 0xFF009C40, 0xA, 0xC289},
    {kGraphics, "CPU Graphics Frequency", 0x08000000, 0x2C, 0x02000001, 1, 0x32},
    {kPSelect, "Physical performance core select", 0x40000000, 0, 0, 0, 8},
    {kESelect, "Physical efficient core select", 0x40000000, 0, 0, 0, 4},
    {kDefaultPRatio, "Default Performance Core Ratio", 0x20000000, 0, 8, 1, 76},
    {kPRatio, "Performance Core Ratio", 0, 0, 36, 1, 0x55 - 36 + 1},
    {kERatio, "Efficient Core Ratio", 0, 0, 8, 1, 0x55 - 8 + 1},
    {kRing, "CPU Cache Ratio", 0, 0, 8, 1, 0x40 - 8 + 1},
    {kAvx, "AVX Offset", 0x08000000, 0, 0, 1, 31},
    {kCoreVoltage, "Global Core SVID Voltage", 0x08000000, 0, 0, 0, 0},
    {kSaVoltage, "CPU System Agent Voltage", 0x08000000, 0, 0, 0, 0},
    {kL2Voltage, "CPU L2 Voltage", 0x08000000, 0, 0, 0, 0},
    {kCacheVoltage, "Cache SVID Voltage", 0x08000000, 0, 0, 0, 0},
};

using RatioItems = ProcessorItemTest;

TEST_F(RatioItems, ReferenceBoardRegistersEveryItemInChainOrder) {
  LoadProvider();
  // The rows of kReference are in the order the items must be registered, so a new row has to go
  // in its place and not at the end.
  EXPECT_EQ(InRegisteredOrder(RegisteredIds(), kReference), TableIds(kReference));
  for (const Descriptor& d : kReference) ExpectDescriptor(Info(d.id), d);
  // The graphics probe ran in the graphics ratio constructor.
  EXPECT_GT(log().Of(vexasim::AccessKind::kMap, 0xC0000000).size() +
                log().Of(vexasim::AccessKind::kMap, 0xC0010000).size(),
            0u);
}

// What each board variant hides or changes; every other item stays.
TEST_F(RatioItems, VariantsHideOrLimitTheItemsOfMissingFeatures) {
  // Holds the three descriptor fields this test compares. A row has to give all three, even those
  // that stay as in kReference.
  struct Change {
    uint32_t id;
    uint32_t flags;
    uint32_t minimum;
    int32_t count;
  };
  struct Case {
    const char* name;
    nlohmann::json patch;
    // Ids that must not be registered at all, as opposed to items that stay with a changed
    // descriptor.
    std::vector<uint32_t> hidden;
    std::vector<Change> changed;
  };
  // A count runs from the minimum to the maximum ratio, both included: 0x55 - 36 + 1 = 50 for the
  // P-cores. Bits 8 to 15 of 0xE2800 are 0x28, which raises both minimums to 40; the turbo case
  // sets the same value but expects 36 and 8 with flag 0x40000000. That flag is added to the
  // others, so the locked graphics item has 0x48000000.
  const Case kCases[] = {
      {"not fully unlocked",
       {{"processor", {{"msr", {{"0x194", "0x0"}}}}}},
       {},
       {{kBclk, 0x0A000000, 0xFF009C40, 0xC289},
        {kPRatio, 0, 36, 0x3A - 36 + 1},
        {kERatio, 0, 8, 0x2C - 8 + 1},
        {kRing, 0, 8, 0x32 - 8 + 1}}},
      {"flex ratio set",
       {{"processor", {{"msr", {{"0x194", "0xE2800"}}}}}},
       {},
       {{kPRatio, 0, 40, 0x55 - 40 + 1}, {kERatio, 0, 40, 0x55 - 40 + 1}}},
      {"turbo disabled",
       {{"processor",
         {{"msr", {{"0x194", "0xE2800"}, {"0x1A0", "0x4000850089"}}},
          {"cpuid", {{"0x6", {"0xDFCFF5", "0x2", "0x409", "0x10000"}}}}}}},
       {},
       {{kPRatio, 0x40000000, 36, 0x55 - 36 + 1}, {kERatio, 0x40000000, 8, 0x55 - 8 + 1}}},
      {"turbo ratios not programmable",
       {{"processor", {{"msr", {{"0xCE", "0x0008083800012400"}}}}}},
       {},
       {{kPRatio, 0x40000000, 36, 0x55 - 36 + 1}, {kERatio, 0x40000000, 8, 0x55 - 8 + 1}}},
      {"cores locked",
       {{"processor", {{"mailbox", {{"domains", {{"0", {{"ratio_unlocked", false}}}}}}}}}},
       {},
       {{kPRatio, 0x40000000, 36, 0x55 - 36 + 1}, {kERatio, 0x40000000, 8, 0x55 - 8 + 1}}},
      {"no E-core groups",
       {{"variables", {{kOcmrApData, {{"0x1", 0}}}}}},
       {kL2Voltage},
       {{kESelect, 0x40000000, 0, 0}}},
      {"ring ratio locked",
       {{"processor", {{"mailbox", {{"domains", {{"2", {{"ratio_unlocked", false}}}}}}}}}},
       {kRing},
       {}},
      {"graphics ratio locked",
       {{"processor", {{"mailbox", {{"domains", {{"1", {{"ratio_unlocked", false}}}}}}}}}},
       {},
       {{kGraphics, 0x48000000, 0x02000001, 60}}},
      {"no integrated graphics", {{"graphics", {{"present", false}}}}, {kGraphics}, {}},
      {"integrated graphics disabled",
       {{"graphics", {{"device_enabled", false}}}},
       {kGraphics},
       {}},
      // VGA decoding off: the device is still there.
      {"VGA disabled", {{"graphics", {{"vga_disabled", true}}}}, {}, {}},
      {"integrated graphics of another vendor",
       {{"graphics", {{"vendor_id", "0x1002"}}}},
       {kGraphics},
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UseVariant(c.patch);
    LoadProvider();
    for (const Descriptor& d : kReference) {
      const bool hidden = std::count(c.hidden.begin(), c.hidden.end(), d.id) != 0;
      ASSERT_EQ(Registered(d.id), !hidden) << d.caption;
      // A hidden item has no descriptor to ask for, so the loop goes on once its absence is
      // confirmed.
      if (hidden) continue;
      // An id that is not listed as changed must match its kReference row, which also catches side
      // effects on unrelated items.
      auto change = std::find_if(c.changed.begin(), c.changed.end(),
                                 [&](const Change& ch) { return ch.id == d.id; });
      const ItemInfo info = Info(d.id);
      EXPECT_EQ(info.flags, change != c.changed.end() ? change->flags : d.flags) << d.caption;
      EXPECT_EQ(info.minimum, change != c.changed.end() ? change->minimum : d.minimum) << d.caption;
      EXPECT_EQ(info.count, change != c.changed.end() ? change->count : d.count) << d.caption;
    }
    UnloadProvider();
  }
}

TEST_F(RatioItems, GroupRatiosReadAboveTheMinimumAndNeverBelowZero) {
  // Group 2 at the minimum, group 3 below it.
  UseVariant(
      {{"processor", {{"msr", {{"0x1AD", "0x3838393923243A3A"}, {"0x650", "0x2A06082C"}}}}}});
  LoadProvider();
  struct Case {
    uint32_t select, id;
    int32_t group, value;
  };
  // A value is the group's ratio minus the item's minimum. Byte 2 of 0x1AD is 0x24 = 36, which
  // gives 0; byte 3 is 0x23 = 35, which would give -1 and reads as 0. The default ratio item
  // counts from 8 instead of 36, so the same 0x3A reads as 50 there and as 22 in the P-core item.
  const Case kCases[] = {
      {kPSelect, kPRatio, 0, 0x3A - 36},
      {kPSelect, kPRatio, 2, 0},
      {kPSelect, kPRatio, 3, 0},
      {kPSelect, kPRatio, 7, 0x38 - 36},
      {kESelect, kERatio, 0, 0x2C - 8},
      {kESelect, kERatio, 1, 0},
      {kESelect, kERatio, 2, 0},
      {kESelect, kERatio, 3, 0x2A - 8},
      {kPSelect, kDefaultPRatio, 0, 0x3A - 8},
      {kPSelect, kDefaultPRatio, 7, 0x38 - 8},
  };
  for (const Case& c : kCases) {
    // 0x77 goes in as the caller's value, so a group that is not filled in would be seen instead
    // of passing as 0.
    auto got = GetGroup(c.select, c.group, c.id, 0x77);
    EXPECT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.value, c.value) << std::hex << c.id << " group " << c.group;
  }
  // Past the groups the caller's value stays.
  EXPECT_EQ(GetGroup(kPSelect, 8, kPRatio, 0x77).value, 0x77);
  EXPECT_EQ(GetGroup(kESelect, 0xFF, kERatio, 0x66).value, 0x66);
  // Groups past the table are refused on a set, unlike on a read. The select value 0xFF is the
  // exception, since it asks for a commit.
  EXPECT_EQ(SetGroup(kPSelect, 9, kPRatio, 3, 2).status, kStatusFailed);
  EXPECT_EQ(SetGroup(kESelect, 8, kERatio, 3, 1).status, kStatusFailed);
  // The firmware default is read-only.
  EXPECT_EQ(SetGroup(kPSelect, 0, kDefaultPRatio, 3, 3).status, kStatusFailed);
}

// The firmware default comes from a stored mirror: without the variable
// service it fails, after both of its traces.
TEST_F(RatioItems, DefaultRatioThatCannotBeReadFailsAfterItsTraces) {
  UseVariant({{"variable_service", {{"publish_ramb", false}}}});
  LoadProvider();
  // Drops the traces of the load, so that those found below come from the Get.
  board().ClearDebug();
  EXPECT_EQ(GetGroup(kPSelect, 3, kDefaultPRatio).status, kStatusFailed);
  // The 0x3 is the selected group: GetGroup passes 0 as the caller's value.
  EXPECT_TRUE(HasTrace("C_TURBO_RATIO_ITEM::GetItem  = 0x30600F9, ItemStatus.value = 0x3\r\n"));
  EXPECT_TRUE(HasTrace("C_TURBO_RATIO_ITEM::GetItem  = 0x0\r\n"));
}

TEST_F(RatioItems, TurboDisabledReadsZeroForEveryGroup) {
  UseVariant({{"processor", {{"msr", {{"0x1A0", "0x4000850089"}}}}}});
  LoadProvider();
  for (int32_t group = 0; group < 8; ++group) {
    // Turbo is off through bit 38 of MSR 0x1A0. The item then writes a real 0 over the 0x55 passed
    // in, which differs from a group out of range, where the caller's value stays.
    EXPECT_EQ(GetGroup(kPSelect, group, kPRatio, 0x55).value, 0);
    EXPECT_EQ(GetGroup(kESelect, group, kERatio, 0x55).value, 0);
    EXPECT_EQ(GetGroup(kPSelect, group, kDefaultPRatio, 0x55).value, 0);
  }
}

TEST_F(RatioItems, SelectItemsKeepTheLowByte) {
  LoadProvider();
  // 0x1203 is cut to 0x03 without an error. 0xFF survives as a whole byte, which the commit relies
  // on.
  EXPECT_EQ(Set(kPSelect, 0x1203, 0).status, kStatusDone);
  EXPECT_EQ(Get(kPSelect).value, 3);
  EXPECT_EQ(Set(kESelect, 0xFF, 0).status, kStatusDone);
  EXPECT_EQ(Get(kESelect).value, 0xFF);
  // The two select items keep separate selections, so the E-core choice does not move the P-core
  // one.
  EXPECT_EQ(Get(kPSelect).value, 3);
}

TEST_F(RatioItems, HardwareCommitPatchesTheRatioLimitsAndTheCoreVf) {
  // A VF word holds the ratio in its low byte and the voltage from bit 8 on; bit 20 is set as well
  // to show that the commit leaves the upper bits alone.
  cpu().SetVf(0, 0, 0x30 | 1434u << 8 | 1u << 20);
  LoadProvider();
  // A set for a single group only notes the ratio. The value is an index, so 60 - 36 = 24 stands
  // for ratio 60.
  EXPECT_EQ(SetGroup(kPSelect, 0, kPRatio, 60 - 36, 2).status, kStatusDone);
  EXPECT_EQ(SetGroup(kPSelect, 3, kPRatio, 62 - 36, 2).status, kStatusDone);
  EXPECT_EQ(Msr(0x1AD), 0x3838393939393A3Aull);  // nothing before the commit
  log().Clear();
  // Selecting 0xFF turns the next set into the commit, and the value passed with it is not a
  // ratio. Group 0 becomes 0x3C and group 3 becomes 0x3E, while the bytes without a pending ratio
  // keep their old contents.
  EXPECT_EQ(SetGroup(kPSelect, 0xFF, kPRatio, 0, 2).status, kStatusDone);
  EXPECT_EQ(Msr(0x1AD), 0x383839393E393A3Cull);
  // The cores' VF record keeps its voltages and takes the largest ratio.
  EXPECT_TRUE(Transactions(log(), "mailbox",
                           {{kReadVf, 0, 0, 0}, {kWriteVf, 0, 0, 62u | 1434u << 8 | 1u << 20}}));
  EXPECT_EQ(cpu().Vf(0), 62u | 1434u << 8 | 1u << 20);
  // The stored settings are untouched.
  EXPECT_EQ(Peek(kOcmrSettings, 0x35), 0u);

  // E-cores: only their ratio limit register.
  EXPECT_EQ(SetGroup(kESelect, 1, kERatio, 50 - 8, 2).status, kStatusDone);
  log().Clear();
  EXPECT_EQ(SetGroup(kESelect, 0xFF, kERatio, 0, 2).status, kStatusDone);
  // Group 1 is byte 1 and takes 0x32 = 50. The mailbox stays unused because the VF record is
  // updated by the P-core commit.
  EXPECT_EQ(Msr(0x650), 0x2C2C2C2C2C2C322Cull);
  EXPECT_TRUE(log().Decoded("mailbox").empty());
}

TEST_F(RatioItems, HardwareCommitWithoutPendingRatiosSetsMaxOcRatioZero) {
  cpu().SetVf(0, 0, 0x30);
  LoadProvider();
  log().Clear();
  EXPECT_EQ(SetGroup(kPSelect, 0xFF, kPRatio, 0, 2).status, kStatusDone);
  // The register is written once even with nothing pending, with the value it already had. The
  // largest pending ratio is then 0, and that replaces the 0x30 in the VF word.
  EXPECT_EQ(MsrWrites(0x1AD), 1u);
  EXPECT_EQ(Msr(0x1AD), 0x3838393939393A3Aull);
  EXPECT_EQ(cpu().Vf(0), 0u);
}

TEST_F(RatioItems, HardwareCommitLooksAtNoMoreThanEightGroups) {
  // A firmware that reports more groups than the table holds.
  UseVariant({{"variables", {{kOcmrApData, {{"0x0", 12}}}}}});
  LoadProvider();
  // The select item passes on the reported 12, so the bound of eight has to be kept by the commit
  // itself.
  EXPECT_EQ(Info(kPSelect).count, 12);
  // Group 7 is the last slot of the table. A commit that read on past it could find a larger ratio
  // than 61 for the VF word.
  EXPECT_EQ(SetGroup(kPSelect, 7, kPRatio, 61 - 36, 2).status, kStatusDone);
  EXPECT_EQ(SetGroup(kPSelect, 0xFF, kPRatio, 0, 2).status, kStatusDone);
  EXPECT_EQ(cpu().Vf(0) & 0xFF, 61u);
}

TEST_F(RatioItems, HardwareCommitOnALockedProcessorLeavesTheMailboxAlone) {
  UseVariant({{"processor", {{"msr", {{"0x194", "0x0"}}}}}});
  LoadProvider();
  EXPECT_EQ(SetGroup(kPSelect, 1, kPRatio, 50 - 36, 2).status, kStatusDone);
  log().Clear();
  EXPECT_EQ(SetGroup(kPSelect, 0xFF, kPRatio, 0, 2).status, kStatusDone);
  // The ratio limit is still written, with 50 = 0x32 in group 1; the VF request is what a locked
  // processor does without.
  EXPECT_EQ(Msr(0x1AD), 0x383839393939323Aull);
  EXPECT_TRUE(log().Decoded("mailbox").empty());
}

TEST_F(RatioItems, FailedCoreVfRequestFailsTheCommitAndTracesTheCode) {
  struct Case {
    const char* command;
    const char* trace;
  };
  // The commit first reads the VF word with 0x10 and then writes it with 0x11, and each step has
  // its own trace.
  const Case kCases[] = {
      {"0x10",
       "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! "
       "error code:0x1F \r\n"},
      {"0x11",
       "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! "
       "error code:0x1F \r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    UseBoard(vexasim::ReferenceBoardConfig());
    LoadProvider();
    EXPECT_EQ(SetGroup(kPSelect, 0, kPRatio, 60 - 36, 2).status, kStatusDone);
    // Set after the ratio is pending, so the fault meets the commit and not the steps before it.
    faults().Set("completion_codes", {{c.command, 0x1F}});
    EXPECT_EQ(SetGroup(kPSelect, 0xFF, kPRatio, 0, 2).status, kStatusFailed);
    EXPECT_TRUE(HasTrace(c.trace));
    // The ratio limit register is written before the mailbox; it stays.
    EXPECT_EQ(Msr(0x1AD) & 0xFF, 60u);
    UnloadProvider();
  }
}

TEST_F(RatioItems, StoredCommitGoesThroughTheMirrorsAndSetsTheRatioMode) {
  LoadProvider();
  // Operation 1 aims at the stored settings. The ratios wait here as well, and the field at 0x37
  // is still 0 until the commit.
  EXPECT_EQ(SetGroup(kPSelect, 1, kPRatio, 41 - 36, 1).status, kStatusDone);
  EXPECT_EQ(SetGroup(kPSelect, 6, kPRatio, 47 - 36, 1).status, kStatusDone);
  EXPECT_EQ(SetGroup(kESelect, 2, kERatio, 30 - 8, 1).status, kStatusDone);
  EXPECT_EQ(Peek(kOcmrSettings, 0x37), 0u);
  // Stored ratios are one byte per group: P-core group n at 0x36 + n and E-core group n at 0x48 +
  // n, each set with a mode byte just before it, at 0x35 and 0x47. A commit writes the mode 2 for
  // its own core type.
  EXPECT_EQ(SetGroup(kPSelect, 0xFF, kPRatio, 0, 1).status, kStatusDone);
  EXPECT_EQ(Peek(kOcmrSettings, 0x37), 41u);  // group 1
  EXPECT_EQ(Peek(kOcmrSettings, 0x3C), 47u);  // group 6
  EXPECT_EQ(Peek(kOcmrSettings, 0x35), 2u);   // P-core ratio mode
  EXPECT_EQ(Peek(kOcmrSettings, 0x47), 0u);   // E-core mode untouched
  EXPECT_EQ(SetGroup(kESelect, 0xFF, kERatio, 0, 1).status, kStatusDone);
  EXPECT_EQ(Peek(kOcmrSettings, 0x4A), 30u);  // E-core group 2
  EXPECT_EQ(Peek(kOcmrSettings, 0x47), 2u);

  // After a stored-setting change, a hardware commit stores again instead of
  // writing the processor.
  Poke(kOcmrSettings, 0x37, 1, 0);
  log().Clear();
  EXPECT_EQ(SetGroup(kPSelect, 0xFF, kPRatio, 0, 2).status, kStatusDone);
  // The 41 comes back without being set again, so pending ratios outlive a commit.
  EXPECT_EQ(Peek(kOcmrSettings, 0x37), 41u);
  EXPECT_EQ(MsrWrites(0x1AD), 0u);
  EXPECT_TRUE(log().Decoded("mailbox").empty());
  // That cleared the flag: the next hardware commit writes the processor.
  EXPECT_EQ(SetGroup(kPSelect, 0xFF, kPRatio, 0, 2).status, kStatusDone);
  EXPECT_EQ(MsrWrites(0x1AD), 1u);
}

TEST_F(RatioItems, RingRatioSetsBothRingFieldsAndTheRingVf) {
  cpu().SetVf(2, 0, 0x20 | 1126u << 8);
  LoadProvider();
  // The item reads as ratio minus 8: 50 gives 42, and after the set 45 gives 37.
  EXPECT_EQ(Get(kRing).value, 0x32 - 8);
  log().Clear();
  EXPECT_EQ(Set(kRing, 45 - 8, 0).status, kStatusDone);
  // 45 is 0x2D, and it goes into both the low and the second byte of the register.
  EXPECT_EQ(Msr(0x620), 0x2D2Dull);
  EXPECT_TRUE(
      Transactions(log(), "mailbox", {{kReadVf, 2, 0, 0}, {kWriteVf, 2, 0, 45u | 1126u << 8}}));
  EXPECT_EQ(Get(kRing).value, 45 - 8);
}

TEST_F(RatioItems, RingRatioRefusesWhatItsFieldCannotHoldAndFailsWithTheMailbox) {
  LoadProvider();
  log().Clear();
  // The ring fields hold seven bits, so index 120, ratio 128, is the first that does not fit.
  // Index -1 would be ratio 7 but is refused because it is negative.
  for (int32_t value : {127 - 8 + 1, 300, -1}) {
    EXPECT_EQ(Set(kRing, value, 0).status, kStatusFailed) << value;
  }
  EXPECT_EQ(MsrWrites(0x620), 0u);
  EXPECT_TRUE(log().Decoded("mailbox").empty());
  // Index 119 is ratio 127, the highest the field holds. It lies beyond the item's advertised
  // count of 57, so the set is bounded by the field and not by the count.
  EXPECT_EQ(Set(kRing, 127 - 8, 0).status, kStatusDone);
  EXPECT_EQ(Msr(0x620), 0x7F7Full);

  // A failed VF read leaves the ring's record alone.
  faults().Set("completion_codes", {{"0x10", 0x05}});
  log().Clear();
  EXPECT_EQ(Set(kRing, 40 - 8, 0).status, kStatusFailed);
  // The read is the last transaction: without the old word there are no voltages to keep, so no
  // write may follow.
  EXPECT_TRUE(Transactions(log(), "mailbox", {{kReadVf, 2, 0x05, 0}}));
  EXPECT_TRUE(HasTrace(
      "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! "
      "error code:0x5 \r\n"));
  // A VF write the processor refuses is a failure too.
  faults().Set("completion_codes", {{"0x11", 0x09}});
  EXPECT_EQ(Set(kRing, 40 - 8, 0).status, kStatusFailed);
  faults().Set("busy_polls", -1);
  EXPECT_EQ(Set(kRing, 40 - 8, 0).status, kStatusFailed);
}

TEST_F(RatioItems, GraphicsRatioFallsBackToTheLimitAndTheCapability) {
  struct Case {
    uint32_t vf;
    uint8_t limit;
    int32_t value;
  };
  // Index 0 is ratio 1, so each value is the ratio less one. The VF ratio 0x20 wins; if it is 0,
  // the limit byte 0x28 is used; if that is 0xFF, the result is 0x2C.
  const Case kCases[] = {{0x20, 0x28, 0x1F}, {0x00, 0x28, 0x27}, {0x00, 0xFF, 0x2C}};
  LoadProvider();
  for (const Case& c : kCases) {
    cpu().SetVf(1, 0, c.vf);
    board().Memory().Write(vexasim::Processor::kGraphicsRatioLimit, &c.limit, 1);
    auto got = Get(kGraphics);
    EXPECT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.value, c.value) << c.vf << " " << int{c.limit};
  }
  faults().Set("completion_codes", {{"0x10", 0x02}});
  // A failed mailbox read is reported as a failure and does not lead to the fallbacks, which are
  // for a ratio of 0.
  EXPECT_EQ(Get(kGraphics).status, kStatusFailed);
  EXPECT_TRUE(
      HasTrace("[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! "
               "error code:0x2 \r\n"));
}

TEST_F(RatioItems, GraphicsRatioSetWritesVfLimitAndStoredRatio) {
  cpu().SetVf(1, 0, 0x22 | 1u << 20);
  LoadProvider();
  auto got = Set(kGraphics, 30, 3);
  EXPECT_EQ(got.status, kStatusDone);
  EXPECT_EQ(got.value, 30);
  // Index 30 is ratio 31. The same ratio reaches the VF word, where bit 20 is kept, the limit byte
  // and, with operation 3, the stored field.
  EXPECT_EQ(cpu().Vf(1), 31u | 1u << 20);
  uint8_t limit = 0;
  board().Memory().Read(vexasim::Processor::kGraphicsRatioLimit, &limit, 1);
  EXPECT_EQ(limit, 31);
  EXPECT_EQ(Peek(kOcmrSettings, 0x33), 31u);
  // Apply only: the stored ratio stays.
  EXPECT_EQ(Set(kGraphics, 20, 2).status, kStatusDone);
  EXPECT_EQ(Peek(kOcmrSettings, 0x33), 31u);
  // A refused VF write changes neither the limit nor the stored ratio.
  faults().Set("completion_codes", {{"0x11", 0x03}});
  EXPECT_EQ(Set(kGraphics, 10, 3).status, kStatusFailed);
  board().Memory().Read(vexasim::Processor::kGraphicsRatioLimit, &limit, 1);
  // 21 is the ratio of the apply-only set before it, while the stored ratio is still 31 from the
  // first one. The VF write has to come first, so that a refusal leaves the other two as they are.
  EXPECT_EQ(limit, 21);
  EXPECT_EQ(Peek(kOcmrSettings, 0x33), 31u);
}

// A ratio is one byte wherever it goes; a host index whose ratio does not
// fit is refused before any access, and leaves nothing pending for a commit.
TEST_F(RatioItems, RatiosThatDoNotFitAByteAreRefusedWithoutAnyWrite) {
  struct Case {
    uint32_t id;
    uint32_t select;  // 0: the item has no group select
    // The indices sit at the edges: graphics 255 would be ratio 256 and 0x7FFFFFFF would overflow
    // when 1 is added. P-core -37 would give -1, while -1 would give 35, which fits a byte but is
    // still refused as a negative index.
    int32_t value;
    uint32_t operation;
  };
  // Reference minimums: P-cores 36, E-cores 8, graphics index 0 is ratio 1.
  const Case kCases[] = {
      {kGraphics, 0, 255, 3},
      {kGraphics, 0, 300, 2},
      {kGraphics, 0, -2, 3},
      {kGraphics, 0, 0x7FFFFFFF, 3},
      {kGraphics, 0, -1, 3},
      {kPRatio, kPSelect, 256 - 36, 2},
      {kPRatio, kPSelect, 300 - 36, 2},
      {kPRatio, kPSelect, -37, 2},
      {kPRatio, kPSelect, -1, 2},
      {kPRatio, kPSelect, 256 - 36, 1},
      {kERatio, kESelect, 256 - 8, 2},
      {kERatio, kESelect, -9, 2},
      {kERatio, kESelect, 256 - 8, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " value " << c.value
                                    << " operation " << c.operation);
    LoadProvider();
    // Taken anew in each case, after the load and before the log is cleared, so the comparisons
    // below cover this set alone.
    uint8_t limit = 0;
    board().Memory().Read(vexasim::Processor::kGraphicsRatioLimit, &limit, 1);
    const uint64_t pLimits = Msr(0x1AD);
    const uint64_t eLimits = Msr(0x650);
    log().Clear();
    // Group 2 is used for both core types, which is why the stored fields checked below are 0x38
    // and 0x4A.
    const auto got = c.select ? SetGroup(c.select, 2, c.id, c.value, c.operation)
                              : Set(c.id, c.value, c.operation);
    EXPECT_EQ(got.status, kStatusFailed);
    EXPECT_EQ(log().Count(vexasim::AccessKind::kMsrWrite), 0u);
    EXPECT_EQ(log().Count(vexasim::AccessKind::kMap), 0u);
    EXPECT_TRUE(log().Decoded("mailbox").empty());
    // Nothing was left pending: a commit writes the limits as they were.
    if (c.select) {
      // Uses the case's own operation, so a ratio wrongly kept would surface in the registers for
      // operation 2 and in the stored fields for operation 1.
      EXPECT_EQ(SetGroup(c.select, 0xFF, c.id, 0, c.operation).status, kStatusDone);
    }
    uint8_t after = 0;
    board().Memory().Read(vexasim::Processor::kGraphicsRatioLimit, &after, 1);
    EXPECT_EQ(after, limit);
    EXPECT_EQ(Msr(0x1AD), pLimits);
    EXPECT_EQ(Msr(0x650), eLimits);
    EXPECT_EQ(Peek(kOcmrSettings, 0x33), 0u);  // stored graphics ratio
    EXPECT_EQ(Peek(kOcmrSettings, 0x38), 0u);  // stored P-core group 2
    EXPECT_EQ(Peek(kOcmrSettings, 0x4A), 0u);  // stored E-core group 2
    UnloadProvider();
  }
}

TEST_F(RatioItems, RatiosUpToAFullByteAreAccepted) {
  LoadProvider();
  // Index 254 is ratio 255, the last that fits. For the cores the index is 255 less the minimum,
  // so 219 for P-cores, well past the advertised 50 entries.
  EXPECT_EQ(Set(kGraphics, 254, 2).status, kStatusDone);
  EXPECT_EQ(cpu().Vf(1) & 0xFF, 255u);
  EXPECT_EQ(SetGroup(kPSelect, 2, kPRatio, 255 - 36, 2).status, kStatusDone);
  EXPECT_EQ(SetGroup(kPSelect, 0xFF, kPRatio, 0, 2).status, kStatusDone);
  // Group 2 is byte 2 of the register, hence the shift by 16.
  EXPECT_EQ((Msr(0x1AD) >> 16) & 0xFF, 255u);
  EXPECT_EQ(SetGroup(kESelect, 2, kERatio, 255 - 8, 2).status, kStatusDone);
  EXPECT_EQ(SetGroup(kESelect, 0xFF, kERatio, 0, 2).status, kStatusDone);
  EXPECT_EQ((Msr(0x650) >> 16) & 0xFF, 255u);
}

TEST_F(RatioItems, AvxOffsetReplacesBitsNineToFive) {
  UseVariant({{"processor", {{"mailbox", {{"avx", "0x80000C7F"}}}}}});  // offset 3
  LoadProvider();
  // The default is the offset found in the mailbox word at load: bits 5 and 6 of 0x80000C7F are
  // set, which makes 3.
  EXPECT_EQ(Info(kAvx).defaultValue, 3);
  EXPECT_EQ(Get(kAvx).value, 3);
  EXPECT_EQ(Set(kAvx, 17, 2).status, kStatusDone);
  // The field is cleared to 0x80000C1F before the new offset goes in: 17 << 5 is 0x220, which
  // gives 0x80000E3F. Without the clearing, the bits of the old 3 would remain.
  EXPECT_EQ(cpu().AvxWord(), 0x80000C1Fu | 17u << 5);
  EXPECT_EQ(Get(kAvx).value, 17);
  // Above five bits is refused before the mailbox is asked.
  log().Clear();
  EXPECT_EQ(Set(kAvx, 32, 2).status, kStatusFailed);
  EXPECT_EQ(Set(kAvx, -1, 2).status, kStatusFailed);
  EXPECT_TRUE(log().Decoded("mailbox").empty());
  EXPECT_EQ(Set(kAvx, 31, 2).status, kStatusDone);
  EXPECT_EQ(cpu().AvxWord(), 0x80000C1Fu | 31u << 5);
  // A failing mailbox is a failure, not a success.
  faults().Set("completion_codes", {{"0x1A", 0x01}});
  EXPECT_EQ(Get(kAvx).status, kStatusFailed);
  EXPECT_EQ(Set(kAvx, 4, 2).status, kStatusFailed);
  // The word still holds 31 from the last accepted set, so the failed set of 4 changed nothing.
  EXPECT_EQ(cpu().AvxWord(), 0x80000C1Fu | 31u << 5);
}

TEST_F(RatioItems, BaseClockIsTenKilohertzStepsFromFortyMegahertz) {
  LoadProvider();
  struct Reading {
    uint32_t khz;
    int32_t index;
  };
  // 0 reads as 100 MHz, below 40 MHz as the lowest index, above bit 19
  // ignored.
  const Reading kReadings[] = {
      {0, 6000},       {100000, 6000},           {40000, 0}, {30000, 0}, {40009, 0},
      {538000, 49800}, {0x100000 | 100000, 6000}};
  // The index is (kHz - 40000) / 10, rounded down: 40009 gives 0 and 538000 gives 49800. In the
  // last reading bit 20 is dropped, so 100000 remains.
  for (const Reading& r : kReadings) {
    cpu().SetBclkKhz(r.khz);
    auto got = Get(kBclk);
    EXPECT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.value, r.index) << r.khz;
  }
  struct Setting {
    int32_t index;
    int32_t status;
    uint32_t khz;  // what the processor holds afterwards
  };
  // Starts from a value that no index gives, so that the first set has to change it.
  cpu().SetBclkKhz(99999);
  // The clock has to fit in 20 bits: index 100857 is 1048570 kHz, just under 1048575, and 100858
  // would be 1048580. The rows depend on their order, because a refused one expects the clock left
  // by the last accepted one.
  const Setting kSettings[] = {{6000, kStatusDone, 100000},         {0, kStatusDone, 40000},
                               {49800, kStatusDone, 538000},        {100857, kStatusDone, 1048570},
                               {100858, kStatusFailed, 1048570},    {-1, kStatusFailed, 1048570},
                               {0x7FFFFFFF, kStatusFailed, 1048570}};
  for (const Setting& s : kSettings) {
    EXPECT_EQ(Set(kBclk, s.index, 0).status, s.status) << s.index;
    EXPECT_EQ(cpu().BclkKhz(), s.khz) << s.index;
  }
  faults().Set("busy_polls", -1);
  EXPECT_EQ(Get(kBclk).status, kStatusFailed);
  EXPECT_EQ(Set(kBclk, 6000, 0).status, kStatusFailed);
  // The busy mailbox is released first, so that the next failure comes from the completion code;
  // the trace then shows status 0 beside code 4.
  faults().Set("busy_polls", 0);
  faults().Set("completion_codes", {{"0x23", 0x04}});
  EXPECT_EQ(Set(kBclk, 6000, 0).status, kStatusFailed);
  EXPECT_TRUE(HasTrace("Status:0, MailBoxReadStatus:4."));
}

}  // namespace
}  // namespace vexatest::ratio_items
