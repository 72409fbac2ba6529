// Group 0x0E: the voltage-regulator tuning options.
#include <gtest/gtest.h>

#include <set>

#include "item_status.h"
#include "smbus_item_fixture.h"

namespace vexatest::vr_items {
namespace {

// The top byte of each id is 0x0E, the group number that the filter in
// GraphicsVariantsHideExactlyTheirItems selects with id >> 24.
constexpr uint32_t kCpuLoadLine = 0x0E080020;
constexpr uint32_t kCpuCurrent = 0x0E080021;
constexpr uint32_t kCpuFreqMode = 0x0E070022;
constexpr uint32_t kCpuFixedFreq = 0x0E010025;
constexpr uint32_t kPowerDuty = 0x0E080024;
constexpr uint32_t kPowerPhase = 0x0E080026;
constexpr uint32_t kGfxLoadLine = 0x0E08002A;
constexpr uint32_t kGfxCurrent = 0x0E08002B;
constexpr uint32_t kGfxFreqMode = 0x0E070072;
constexpr uint32_t kGfxFixedFreq = 0x0E010075;
constexpr uint32_t kInputLoadLine = 0x0E08002C;

using VrItems = SmbusItemTest;

// One option index, the transactions its SetItem makes on the reference
// board's registers, and the transactions GetItem then reads it back with.
struct CodeCase {
  // The lists are compared with the decoded log in order, so a changed register order inside an
  // item fails the case even when the final register values are the same.
  uint32_t id;
  int32_t index;
  std::vector<Transaction> set;
  std::vector<Transaction> get;
};

// The rows run in this order on one loaded provider, and the registers carry over. The first
// kInputLoadLine row turns 0x31 into 0x35 and the second expects to read that 0x35, so moving or
// inserting a row for the same register changes the values expected later. Where a register holds
// one setting twice, the code fills both nibbles: load-line index 2 is 0x99 and index 0 is 0xEE.
const CodeCase kCodeCases[] = {
    {kCpuLoadLine,
     2,
     {{kSmbusWriteByte, kVr, 0x0D, 0x99}, {kSmbusWriteByte, kVr, 0x0E, 0x99}},
     {{kSmbusReadByte, kVr, 0x0D, 0x99}, {kSmbusReadByte, kVr, 0x0E, 0x99}}},
    {kCpuLoadLine,
     0,
     {{kSmbusWriteByte, kVr, 0x0D, 0xEE}, {kSmbusWriteByte, kVr, 0x0E, 0xEE}},
     {{kSmbusReadByte, kVr, 0x0D, 0xEE}, {kSmbusReadByte, kVr, 0x0E, 0xEE}}},
    // The eighth code, beyond the seven options.
    {kCpuLoadLine,
     7,
     {{kSmbusWriteByte, kVr, 0x0D, 0x00}, {kSmbusWriteByte, kVr, 0x0E, 0x00}},
     {{kSmbusReadByte, kVr, 0x0D, 0x00}, {kSmbusReadByte, kVr, 0x0E, 0x00}}},
    {kCpuCurrent, 4, {{kSmbusWriteByte, kVr, 0x19, 0x60}}, {{kSmbusReadByte, kVr, 0x19, 0x60}}},
    {kCpuCurrent, 0, {{kSmbusWriteByte, kVr, 0x19, 0x20}}, {{kSmbusReadByte, kVr, 0x19, 0x20}}},
    {kCpuFixedFreq,
     5,
     {{kSmbusWriteByte, kVr, 0x0B, 0xBB}, {kSmbusWriteByte, kVr, 0x0C, 0xBB}},
     {{kSmbusReadByte, kVr, 0x0B, 0xBB}, {kSmbusReadByte, kVr, 0x0C, 0xBB}}},
    {kGfxLoadLine, 4, {{kSmbusWriteByte, kVr, 0x2E, 0x66}}, {{kSmbusReadByte, kVr, 0x2E, 0x66}}},
    // Bits 3:0 of register 0x37 (5 on the reference board) are kept.
    {kGfxCurrent,
     1,
     {{kSmbusReadByte, kVr, 0x37, 0x85}, {kSmbusWriteByte, kVr, 0x37, 0x75}},
     {{kSmbusReadByte, kVr, 0x37, 0x75}}},
    {kGfxFixedFreq, 0, {{kSmbusWriteByte, kVr, 0x2D, 0x22}}, {{kSmbusReadByte, kVr, 0x2D, 0x22}}},
    // Bits 7:4 of the MPS2940's register 0x1B (3) are kept.
    {kInputLoadLine,
     0,
     {{kSmbusReadByte, kMps, 0x1B, 0x31}, {kSmbusWriteByte, kMps, 0x1B, 0x35}},
     {{kSmbusReadByte, kMps, 0x1B, 0x35}}},
    {kInputLoadLine,
     2,
     {{kSmbusReadByte, kMps, 0x1B, 0x35}, {kSmbusWriteByte, kMps, 0x1B, 0x30}},
     {{kSmbusReadByte, kMps, 0x1B, 0x30}}},
};

TEST_F(VrItems, CodesAreWrittenAndReadBackUnderTheLock) {
  Load();
  for (const CodeCase& c : kCodeCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " index " << c.index);
    log().Clear();
    EXPECT_EQ(Set(c.id, c.index, 0).status, kStatusDone);
    EXPECT_TRUE(Transactions(log(), "smbus", c.set));
    log().Clear();
    const auto got = Get(c.id, 0x55);
    EXPECT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.value, c.index);
    EXPECT_TRUE(Transactions(log(), "smbus", c.get));
  }
  EXPECT_TRUE(AllUnderLock(log(), "smbus"));
}

TEST_F(VrItems, InputLoadLineTracesTheIndexAndTheByte) {
  Load();
  ASSERT_EQ(Set(kInputLoadLine, 0, 0).status, kStatusDone);
  EXPECT_TRUE(HasTrace("MPS2940 VCCIN loadline SetItem index 0x0 bData=35 \r\n"));
  ASSERT_EQ(Get(kInputLoadLine).status, kStatusDone);
  EXPECT_TRUE(HasTrace("MPS2940 VCCIN loadline GetItem value 0x0  \r\n"));
  // A read that fails still traces, with the index the item holds.
  ASSERT_EQ(Set(kInputLoadLine, 1, 0).status, kStatusDone);
  mps().DeviceFaults().Set("nack_reads", nlohmann::json::array({0x1B}));
  board().ClearDebug();
  EXPECT_EQ(Get(kInputLoadLine).status, kStatusFailed);
  EXPECT_TRUE(HasTrace("MPS2940 VCCIN loadline GetItem value 0x1  \r\n"));
}

TEST_F(VrItems, RegistersThatMatchNoCodeReportTheCurrentIndex) {
  // The two load-line registers differ; a stored 3 starts the item at
  // index 2.
  UseVariant({{"vr_controller", {{"registers", {{"0x0D", "0x99"}, {"0x0E", "0x88"}}}}}});
  PokeOcmr(0x500, 1, 3);
  Load();
  auto got = Get(kCpuLoadLine);
  EXPECT_EQ(got.status, kStatusDone);
  EXPECT_EQ(got.value, 2);
  ASSERT_EQ(Set(kCpuLoadLine, 5, 0).status, kStatusDone);
  vr().SetReg(0x0D, 0x12);
  EXPECT_EQ(Get(kCpuLoadLine).value, 5);
}

// How a stored byte becomes an index depends on the item: for kPowerPhase a stored 2 gives index 1
// and a stored 0 gives index 0, while for kPowerDuty a stored 1 gives index 1.
struct StoredCase {
  uint32_t id;
  uint32_t offset;
  uint32_t stored;
  int32_t index;
};

// Items that read no register report the index they started with.
constexpr StoredCase kStoredCases[] = {
    {kPowerPhase, 0x509, 0, 0},  {kPowerPhase, 0x509, 2, 1},  {kPowerDuty, 0x508, 1, 1},
    {kCpuFreqMode, 0x503, 1, 1}, {kGfxFreqMode, 0x50F, 0, 0},
};

TEST_F(VrItems, StartFromTheStoredIndex) {
  for (const StoredCase& c : kStoredCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " stored " << c.stored);
    UseBoard(vexasim::ReferenceBoardConfig());
    PokeOcmr(c.offset, 1, c.stored);
    Load();
    const auto got = Get(c.id);
    EXPECT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.value, c.index);
    EXPECT_EQ(SmbusTransactions(), 0u);
    UnloadProvider();
  }
}

// The patched 0x01 has unequal nibbles, unlike the frequency codes in kCodeCases such as 0x22 and
// 0xBB, so the get reports the starting index. That index follows from the item's range: (0x1E -
// 0x19) / 5 = 1, that is 30 in a range starting at 25 with steps of 5.
TEST_F(VrItems, FixedFrequenciesStartAtTheDefault) {
  UseVariant({{"vr_controller", {{"registers", {{"0x0B", "0x01"}, {"0x2D", "0x01"}}}}}});
  Load();
  for (uint32_t id : {kCpuFixedFreq, kGfxFixedFreq}) {
    const ItemInfo info = Info(id);
    EXPECT_EQ(info.defaultValue, 0x1E);
    EXPECT_EQ(info.minimum, 0x19u);
    EXPECT_EQ(info.step, 5);
    EXPECT_EQ(info.count, 6);
    EXPECT_EQ(Get(id).value, 1);
  }
}

TEST_F(VrItems, PowerDutyMergesEachCodeBesideTheKeptBits) {
  UseVariant({{"vr_controller",
               {{"registers",
                 {{"0x0F", "0xFF"}, {"0x10", "0x00"}, {"0x11", "0x88"}, {"0x12", "0xFF"}}}}}});
  Load();
  ASSERT_EQ(Set(kPowerDuty, 1, 0).status, kStatusDone);
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadByte, kVr, 0x0F, 0xFF, 1},
                            {kSmbusWriteByte, kVr, 0x0F, 0xCC, 1},
                            {kSmbusReadByte, kVr, 0x10, 0x00, 1},
                            {kSmbusWriteByte, kVr, 0x10, 0x44, 1},
                            {kSmbusReadByte, kVr, 0x11, 0x88, 1},
                            {kSmbusWriteByte, kVr, 0x11, 0xCC, 1},
                            {kSmbusReadByte, kVr, 0x12, 0xFF, 1},
                            {kSmbusWriteByte, kVr, 0x12, 0xCF, 1},
                            {kSmbusReadByte, kVr, 0x12, 0xCF, 1},
                            {kSmbusWriteByte, kVr, 0x12, 0xCC, 1}}));
  log().Clear();
  ASSERT_EQ(Set(kPowerDuty, 0, 0).status, kStatusDone);
  EXPECT_EQ(vr().Reg(0x0F), 0xBB);  // 0x33 beside bits 7 and 3
  EXPECT_EQ(vr().Reg(0x10), 0x53);
  EXPECT_EQ(vr().Reg(0x12), 0xDB);  // 0x53 beside bits 7, 3 and 3:0 of the last merge
  const auto got = Get(kPowerDuty);
  EXPECT_EQ(got.value, 0);
  EXPECT_EQ(got.status, kStatusDone);
}

TEST_F(VrItems, PowerPhaseWritesItsRow) {
  UseVariant(
      {{"vr_controller", {{"registers", {{"0x1D", "0xFF"}, {"0x1E", "0xFF"}, {"0x05", "0xFF"}}}}}});
  Load();
  ASSERT_EQ(Set(kPowerPhase, 1, 0).status, kStatusDone);
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadByte, kVr, 0x1D, 0xFF, 1},
                            {kSmbusWriteByte, kVr, 0x1D, 0xFF, 1},
                            {kSmbusReadByte, kVr, 0x1E, 0xFF, 1},
                            {kSmbusWriteByte, kVr, 0x1E, 0xFF, 1},
                            {kSmbusWriteByte, kVr, 0x01, 0x33, 1},
                            {kSmbusWriteByte, kVr, 0x02, 0x33, 1},
                            {kSmbusWriteByte, kVr, 0x03, 0x19, 1},
                            {kSmbusWriteByte, kVr, 0x04, 0x00, 1},
                            {kSmbusReadByte, kVr, 0x05, 0xFF, 1},
                            {kSmbusWriteByte, kVr, 0x05, 0x8F, 1},
                            {kSmbusWriteByte, kVr, 0x06, 0x00, 1},
                            {kSmbusWriteByte, kVr, 0x0B, 0x44, 1},
                            {kSmbusWriteByte, kVr, 0x0C, 0x44, 1}}));
  log().Clear();
  ASSERT_EQ(Set(kPowerPhase, 0, 0).status, kStatusDone);
  EXPECT_EQ(vr().Reg(0x1D), 0xDF);
  EXPECT_EQ(vr().Reg(0x1E), 0xEF);
  EXPECT_EQ(vr().Reg(0x01), 0x00);
  EXPECT_EQ(vr().Reg(0x05), 0x8F);
  // Index 3 is taken without any register access.
  log().Clear();
  EXPECT_EQ(Set(kPowerPhase, 3, 0).status, kStatusDone);
  EXPECT_EQ(SmbusTransactions(), 0u);
  EXPECT_EQ(Get(kPowerPhase).value, 3);
}

TEST_F(VrItems, SwitchingModeItemsOnlyRememberTheIndex) {
  Load();
  for (uint32_t id : {kCpuFreqMode, kGfxFreqMode}) {
    EXPECT_EQ(Set(id, 1, 3).status, kStatusDone);
    EXPECT_EQ(Get(id).value, 1);
    EXPECT_EQ(Set(id, 0, 3).status, kStatusDone);
    EXPECT_EQ(Get(id).value, 0);
  }
  EXPECT_EQ(SmbusTransactions(), 0u);
  // Nothing is stored in the variable either.
  EXPECT_EQ(PeekOcmr(0x503, 1), 0u);
}

// For most items the refused index is the first past the end, which fixes the table size: eight
// load-line codes, five currents, six frequencies. kPowerPhase refuses 2 as well as 4, because its
// valid indexes are 0, 1 and 3.
struct RefusedCase {
  uint32_t id;
  int32_t index;
};

// Indexes past an item's table, negative ones included, change nothing.
constexpr RefusedCase kRefused[] = {
    {kCpuLoadLine, 8},  {kCpuLoadLine, -1},          {kCpuCurrent, 5},    {kCpuCurrent, -1},
    {kCpuFixedFreq, 6}, {kCpuFixedFreq, -1},         {kPowerDuty, 2},     {kPowerPhase, 2},
    {kPowerPhase, 4},   {kPowerPhase, -1},           {kGfxLoadLine, 8},   {kGfxCurrent, 5},
    {kGfxFixedFreq, 6}, {kGfxFixedFreq, 0x7FFFFFFF}, {kInputLoadLine, 3}, {kInputLoadLine, -2},
};

TEST_F(VrItems, IndexesOutsideTheTablesAreRefusedWithoutAccess) {
  Load();
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " index " << std::dec << c.index);
    const int32_t before = Get(c.id).value;
    log().Clear();
    EXPECT_EQ(Set(c.id, c.index, 3).status, kStatusFailed);
    EXPECT_EQ(SmbusTransactions(), 0u);
    EXPECT_EQ(Get(c.id).value, before);
  }
}

TEST_F(VrItems, LockThatCannotBeTakenLeavesTheBusAlone) {
  UseVariant({{"global_lock", {{"faults", {{"stuck_semaphore", -1}}}}}});
  Load();
  for (uint32_t id : {kCpuLoadLine, kCpuCurrent, kCpuFixedFreq, kPowerDuty, kPowerPhase,
                      kGfxLoadLine, kGfxCurrent, kGfxFixedFreq, kInputLoadLine}) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    EXPECT_EQ(Set(id, 1, 0).status, kStatusFailed);
    EXPECT_EQ(Get(id).status, kStatusFailed);
  }
  EXPECT_EQ(SmbusTransactions(), 0u);
  // The items give the failure themselves rather than leave the call open.
  for (const std::string& line : traces())
    EXPECT_EQ(line.find("did not complete"), std::string::npos) << line;
  // The option index is not changed by a set that could not run.
  board().Find<vexasim::GlobalLock>()->FirmwareRelease();
  EXPECT_EQ(Get(kPowerPhase).value, 0);
}

TEST_F(VrItems, FailedReadIsReportedAndWritesNothing) {
  Load();
  vr().DeviceFaults().Set("nack_reads", nlohmann::json::array({0x0E, 0x37}));
  mps().DeviceFaults().Set("nack_reads", nlohmann::json::array({0x1B}));
  EXPECT_EQ(Get(kCpuLoadLine).status, kStatusFailed);
  EXPECT_EQ(Get(kGfxCurrent).status, kStatusFailed);
  EXPECT_EQ(Get(kInputLoadLine).status, kStatusFailed);
  log().Clear();
  EXPECT_EQ(Set(kGfxCurrent, 2, 0).status, kStatusFailed);
  EXPECT_EQ(Set(kInputLoadLine, 1, 0).status, kStatusFailed);
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadByte | kSmbusNotDone, kVr, 0x37, 0},
                            {kSmbusReadByte | kSmbusNotDone, kMps, 0x1B, 0}}));
  EXPECT_EQ(vr().Reg(0x37), 0x85);
}

TEST_F(VrItems, AbsentControllerFailsTheSet) {
  Load();
  vr().DeviceFaults().Set("absent", true);
  EXPECT_EQ(Set(kCpuCurrent, 1, 0).status, kStatusFailed);
  EXPECT_EQ(Get(kCpuCurrent).status, kStatusFailed);
  vr().DeviceFaults().ClearAll();
  // The failed set did not become the current index.
  EXPECT_EQ(Get(kCpuCurrent).value, 2);
}

// Whether an item is registered is decided while the provider loads, so the variant only shows
// after an unload and a second Load.
TEST_F(VrItems, GraphicsOptionsNeedTheIntegratedGraphics) {
  const uint32_t graphics[] = {kGfxLoadLine, kGfxCurrent, kGfxFreqMode, kGfxFixedFreq};
  Load();
  for (uint32_t id : graphics) EXPECT_TRUE(Registered(id)) << std::hex << id;
  UnloadProvider();
  UseVariant({{"graphics", {{"vga_disabled", true}}}});
  Load();
  for (uint32_t id : graphics) EXPECT_FALSE(Registered(id)) << std::hex << id;
  for (uint32_t id : {kCpuLoadLine, kCpuCurrent, kCpuFreqMode, kCpuFixedFreq, kPowerDuty,
                      kPowerPhase, kInputLoadLine})
    EXPECT_TRUE(Registered(id)) << std::hex << id;
  EXPECT_TRUE(HasTrace("IGD_OR_OGD = 0 \r\n"));
}

}  // namespace
}  // namespace vexatest::vr_items

namespace vexatest::vr_items {
namespace {

// The patch is laid over the reference board's configuration, and hidden lists the ids that must
// then be missing compared with the unpatched board.
struct HidingCase {
  const char* name;
  nlohmann::json patch;
  std::vector<uint32_t> hidden;
};

// Within the regulator group and the board rails, each variant hides exactly
// these items.
TEST_F(VrItems, GraphicsVariantsHideExactlyTheirItems) {
  // Accepts the regulator group by its top byte and the board rails by their upper half:
  // 0x03020061 >> 16 is 0x0302.
  const auto mine = [](uint32_t id) { return (id >> 24) == 0x0E || (id >> 16) == 0x0302; };
  // Returning a set makes the later comparison independent of the order in which items are
  // registered.
  const auto ids = [&] {
    std::set<uint32_t> out;
    for (uint32_t id : RegisteredIds())
      if (mine(id)) out.insert(id);
    return out;
  };
  Load();
  const std::set<uint32_t> all = ids();
  // Fixes the size of the baseline. Without it, an item missing from the reference board and from
  // the variants alike would go unnoticed, because the expected sets are built from this one.
  EXPECT_EQ(all.size(), 12u + 9u);
  UnloadProvider();
  // The two conditions are separate: disabling VGA hides the four graphics options but leaves
  // 0x03020061, another vendor's graphics hides only 0x03020061, and having no graphics device
  // hides all five.
  const HidingCase cases[] = {
      {"VGA disabled",
       {{"graphics", {{"vga_disabled", true}}}},
       {kGfxLoadLine, kGfxCurrent, kGfxFreqMode, kGfxFixedFreq}},
      {"no graphics device",
       {{"graphics", {{"present", false}}}},
       {kGfxLoadLine, kGfxCurrent, kGfxFreqMode, kGfxFixedFreq, 0x03020061}},
      {"graphics of another vendor", {{"graphics", {{"vendor_id", "0x1002"}}}}, {0x03020061}},
  };
  for (const HidingCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseVariant(c.patch);
    Load();
    std::set<uint32_t> expected = all;
    for (uint32_t id : c.hidden) expected.erase(id);
    // Comparing whole sets catches an item that disappears without being listed as well as a
    // listed one that stays.
    EXPECT_EQ(ids(), expected);
    UnloadProvider();
  }
}

}  // namespace
}  // namespace vexatest::vr_items
