// Group 0x03: the memory modules' PMIC items.
#include <gtest/gtest.h>

#include "guarded_buffer.h"
#include "item_status.h"
#include "itmhost/item_host.h"
#include "smbus_item_fixture.h"

namespace vexatest::pmic_items {
namespace {

// Shares register 0x2B with kVddio: this field is bits 7 to 6, the other bits 2 to 1, so a set of
// one has to keep the other's bits.
constexpr uint32_t kVldo = 0x030E0010;
constexpr uint32_t kVddio = 0x030E0014;
constexpr uint32_t kVdd = 0x030E0016;
constexpr uint32_t kVddq = 0x030E0017;
constexpr uint32_t kVpp = 0x030E0018;
// Its field is bits 5 to 4 of register 0x29, the same register that is read to tell whether a PMIC
// is present.
constexpr uint32_t kVddFreq = 0x030E0020;
constexpr uint32_t kVddqFreq = 0x030E0021;
constexpr uint32_t kVppFreq = 0x030E0023;
constexpr uint32_t kCurrent = 0x030E0025;
// Get fills four presence bytes, one for each address from 0x48 to 0x4B.
constexpr uint32_t kExists = 0x030E0019;
// The low byte picks the module for the items in kPmicItems: 0 to 3 give address 0x48 plus the
// number, 0xFF means all four.
constexpr uint32_t kSelect = 0x030E001A;

// The items that reach PMIC registers and so fail when no module can be addressed. kExists and
// kSelect are left out because their calls can succeed even then.
constexpr uint32_t kPmicItems[] = {kVldo,    kVddio,    kVdd,     kVddq,   kVpp,
                                   kVddFreq, kVddqFreq, kVppFreq, kCurrent};

using PmicItems = SmbusItemTest;

struct FieldCase {
  uint32_t id;
  uint8_t reg;
  uint8_t before;
  // May be wider than the field, in which case the surplus high bits are dropped: 5 on the two-bit
  // VLDO field is stored as 1.
  int32_t value;
  uint8_t after;
  int32_t reads;  // GetItem afterwards
};

constexpr FieldCase kFieldCases[] = {
    {kVldo, 0x2B, 0x42, 2, 0x82, 2},      {kVldo, 0x2B, 0xFF, 0, 0x3F, 0},
    {kVldo, 0x2B, 0x00, 5, 0x40, 1},      {kVddio, 0x2B, 0xFF, 0, 0xF9, 0},
    {kVddio, 0x2B, 0x00, 3, 0x06, 3},     {kVdd, 0x21, 0x79, 100, 0xC9, 100},
    {kVdd, 0x21, 0x00, 0x7F, 0xFE, 0x7F}, {kVddq, 0x25, 0x01, 60, 0x79, 60},
    {kVpp, 0x27, 0xFF, 0, 0x01, 0},       {kVddFreq, 0x29, 0x12, 3, 0x32, 3},
    {kVddqFreq, 0x2A, 0x11, 2, 0x21, 2},  {kVppFreq, 0x2A, 0xFF, 0, 0xFC, 0},
    {kVppFreq, 0x2A, 0x10, 3, 0x13, 3},
};

TEST_F(PmicItems, EachFieldIsReadModifyWrittenOnTheSelectedModule) {
  Load();
  // Module 1 is address 0x49. With a single module selected, no presence probe comes before the
  // access, which the exact lists below rely on.
  ASSERT_EQ(Set(kSelect, 1, 0).status, kStatusDone);
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " value " << c.value);
    pmic(0x49)->SetReg(c.reg, c.before);
    log().Clear();
    EXPECT_EQ(Set(c.id, c.value, 0).status, kStatusDone);
    // A single read and a single write, with the bits outside the field carried over. For kVdd,
    // 0x79 and value 100 give 100 << 1 = 0xC8, plus the kept bit 0, so 0xC9.
    EXPECT_TRUE(Transactions(
        log(), "smbus",
        {{kSmbusReadByte, 0x49, c.reg, c.before}, {kSmbusWriteByte, 0x49, c.reg, c.after}}));
    log().Clear();
    const auto got = Get(c.id);
    EXPECT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.value, c.reads);
    EXPECT_TRUE(Transactions(log(), "smbus", {{kSmbusReadByte, 0x49, c.reg, c.after}}));
  }
  EXPECT_EQ(pmic(0x4B)->Reg(0x21), 0x78);  // the other module untouched
}

// The value goes into bits 7 to 2 as value + 1, with the low two bits kept: 0 over 0x83 gives (1
// << 2) | 3 = 0x07, and 62 gives (63 << 2) | 3 = 0xFF.
TEST_F(PmicItems, CurrentCapabilityIsTheFieldMinusOneInThreeRegisters) {
  Load();
  ASSERT_EQ(Set(kSelect, 3, 0).status, kStatusDone);
  for (uint8_t reg : {0x1C, 0x1E, 0x1F}) pmic(0x4B)->SetReg(reg, 0x83);
  ASSERT_EQ(Set(kCurrent, 0, 0).status, kStatusDone);
  // The log has not been cleared since Load(), so this also shows that setting the selection
  // causes no bus traffic.
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadByte, 0x4B, 0x1C, 0x83},
                            {kSmbusWriteByte, 0x4B, 0x1C, 0x07},
                            {kSmbusReadByte, 0x4B, 0x1E, 0x83},
                            {kSmbusWriteByte, 0x4B, 0x1E, 0x07},
                            {kSmbusReadByte, 0x4B, 0x1F, 0x83},
                            {kSmbusWriteByte, 0x4B, 0x1F, 0x07}}));
  EXPECT_EQ(Get(kCurrent).value, 0);
  ASSERT_EQ(Set(kCurrent, 62, 0).status, kStatusDone);
  EXPECT_EQ(pmic(0x4B)->Reg(0x1F), 0xFF);
  EXPECT_EQ(Get(kCurrent).value, 62);
  // A field of 0 reads as 0; only register 0x1C is read.
  pmic(0x4B)->SetReg(0x1C, 0x03);
  log().Clear();
  EXPECT_EQ(Get(kCurrent).value, 0);
  EXPECT_TRUE(Transactions(log(), "smbus", {{kSmbusReadByte, 0x4B, 0x1C, 0x03}}));
}

TEST_F(PmicItems, AllModulesCommitSkipsAbsentPmics) {
  // The reference board has modules in the second slot of each channel.
  Load();
  ASSERT_EQ(Get(kSelect).value, 0xFF);
  ASSERT_EQ(Set(kVdd, 100, 0).status, kStatusDone);
  // Each address is probed at 0x29 right before its own access, and a probe that fails moves on to
  // the next address without failing the call.
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadByte | kSmbusNotDone, 0x48, 0x29, 0},
                            {kSmbusReadByte, 0x49, 0x29, 0x12},
                            {kSmbusReadByte, 0x49, 0x21, 0x78},
                            {kSmbusWriteByte, 0x49, 0x21, 0xC8},
                            {kSmbusReadByte | kSmbusNotDone, 0x4A, 0x29, 0},
                            {kSmbusReadByte, 0x4B, 0x29, 0x12},
                            {kSmbusReadByte, 0x4B, 0x21, 0x78},
                            {kSmbusWriteByte, 0x4B, 0x21, 0xC8}}));
  log().Clear();
  // Makes the two modules differ, 100 against 0x10 >> 1 = 8, so the value shows which one was
  // read.
  pmic(0x4B)->SetReg(0x21, 0x10);
  const auto got = Get(kVdd);
  EXPECT_EQ(got.status, kStatusDone);
  EXPECT_EQ(got.value, 100);  // the first module that answers
  // The search ends at 0x49: neither 0x4A nor 0x4B is probed.
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadByte | kSmbusNotDone, 0x48, 0x29, 0},
                            {kSmbusReadByte, 0x49, 0x29, 0x12},
                            {kSmbusReadByte, 0x49, 0x21, 0xC8}}));
}

TEST_F(PmicItems, PmicReadingZeroAtRegister29IsNotPresent) {
  // The device at 0x48 answers the probe, but with 0, which counts as absent. Its VPP register
  // must therefore keep 0x78, while 0x49 gets 10 << 1 = 0x14.
  UseVariant({{"pmic", {{"0x48", {{"present", true}, {"registers", {{"0x29", "0x00"}}}}}}}});
  Load();
  EXPECT_EQ(Set(kVpp, 10, 0).status, kStatusDone);
  EXPECT_EQ(pmic(0x48)->Reg(0x27), 0x78);
  EXPECT_EQ(pmic(0x49)->Reg(0x27), 0x14);
}

TEST_F(PmicItems, WithNoPmicPresentNothingIsAddressedBeyondTheProbes) {
  UseVariant({{"pmic", {{"0x49", {{"present", false}}}, {"0x4B", {{"present", false}}}}}});
  Load();
  // Get and Set must both try all four addresses before they give up, and neither may touch
  // another register.
  const std::vector<Transaction> probes = {{kSmbusReadByte | kSmbusNotDone, 0x48, 0x29, 0},
                                           {kSmbusReadByte | kSmbusNotDone, 0x49, 0x29, 0},
                                           {kSmbusReadByte | kSmbusNotDone, 0x4A, 0x29, 0},
                                           {kSmbusReadByte | kSmbusNotDone, 0x4B, 0x29, 0}};
  for (uint32_t id : kPmicItems) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    log().Clear();
    EXPECT_EQ(Get(id).status, kStatusFailed);
    EXPECT_TRUE(Transactions(log(), "smbus", probes));
    log().Clear();
    EXPECT_EQ(Set(id, 1, 0).status, kStatusFailed);
    EXPECT_TRUE(Transactions(log(), "smbus", probes));
  }
  // Filled with 9 so that the zeros expected below can only come from the call. For this item,
  // finding no PMIC is a result, not a failure.
  uint8_t presence[4] = {9, 9, 9, 9};
  const auto got = vexasim::ItemHost::Get(Index(kExists), 0, presence, sizeof presence);
  EXPECT_EQ(got.status, kStatusDone);
  EXPECT_EQ(std::vector<uint8_t>(presence, presence + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(PmicItems, SelectionNeverAddressesADeviceOutside48To4B) {
  Load();
  // Storing such a selection succeeds; the later register items are what fail. Reduced to the low
  // byte, 0x104 is 4, and both 0x7FFFFFFE and -2 are 0xFE.
  for (int32_t selection : {4, 5, 0x47, 0x80, 0xFE, 0x104, 0x7FFFFFFE, -2}) {
    SCOPED_TRACE(selection);
    ASSERT_EQ(Set(kSelect, selection, 0).status, kStatusDone);
    log().Clear();
    for (uint32_t id : kPmicItems) {
      EXPECT_EQ(Get(id).status, kStatusFailed);
      EXPECT_EQ(Set(id, 1, 0).status, kStatusFailed);
    }
    EXPECT_EQ(SmbusTransactions(), 0u);
  }
  // Only the low byte counts: 0x101 selects module 1, -1 all modules.
  for (int32_t selection : {0x101, -1, 0, 2}) {
    ASSERT_EQ(Set(kSelect, selection, 0).status, kStatusDone);
    for (uint32_t id : kPmicItems) {
      Get(id);
      Set(id, 1, 0);
    }
  }
  for (const auto& t : log().Decoded("smbus")) {
    EXPECT_GE(t.address, 0x48u);
    EXPECT_LE(t.address, 0x4Bu);
  }
  EXPECT_EQ(pmic(0x49)->Reg(0x27), 0x02);  // module 1 was reached
}

TEST_F(PmicItems, FailedReadOfTheSelectedModuleWritesNothing) {
  Load();
  ASSERT_EQ(Set(kSelect, 1, 0).status, kStatusDone);
  pmic(0x49)->DeviceFaults().Set("nack_reads", nlohmann::json::array({0x21, 0x1E}));
  EXPECT_EQ(Get(kVdd).status, kStatusFailed);
  log().Clear();
  // Without the old byte, the bits outside the field could not be kept, so the write has to be
  // left out.
  EXPECT_EQ(Set(kVdd, 100, 0).status, kStatusFailed);
  EXPECT_TRUE(Transactions(log(), "smbus", {{kSmbusReadByte | kSmbusNotDone, 0x49, 0x21, 0}}));
  EXPECT_EQ(pmic(0x49)->Reg(0x21), 0x78);
  // An absent module in the selected slot fails both ways.
  ASSERT_EQ(Set(kSelect, 0, 0).status, kStatusDone);
  EXPECT_EQ(Get(kVpp).status, kStatusFailed);
  EXPECT_EQ(Set(kVpp, 1, 0).status, kStatusFailed);
}

TEST_F(PmicItems, DescriptorsAsTheHostSeesThem) {
  struct Descriptor {
    uint32_t id;
    const char* caption;
    uint32_t minimum;
    int32_t step;
    int32_t count;
  };
  constexpr Descriptor kDescriptors[] = {
      {kVldo, "SPD HUB VLDO (1.8V)", 1700, 100, 4},
      {kVddio, "SPD HUB VDDIO (1.0V)", 900, 100, 4},
      {kVdd, "DRAM VDD Voltage", 800, 5, 128},
      {kVddq, "DRAM VDDQ Voltage", 800, 5, 128},
      {kVpp, "DRAM VPP Voltage", 1500, 5, 128},
      {kVddFreq, "DRAM VDD Switching Frequency", 750, 250, 4},
      {kVddqFreq, "DRAM VDDQ Switching Frequency", 750, 250, 4},
      {kVppFreq, "DRAM VPP Switching Frequency", 750, 250, 4},
      {kCurrent, "DRAM Current Capability", 125, 125, 63},
      {kExists, "does pmic exist", 0, 0, 0},
      {kSelect, "pmic select", 0, 0, 0},
  };
  Load();
  for (const Descriptor& d : kDescriptors) {
    SCOPED_TRACE(d.caption);
    const ItemInfo info = Info(d.id);
    EXPECT_STREQ(info.caption, d.caption);
    EXPECT_EQ(info.flags, d.id == kExists || d.id == kSelect ? 0x40000000u : 0x08000000u);
    EXPECT_EQ(info.defaultValue, 0);
    EXPECT_EQ(info.minimum, d.minimum);
    EXPECT_EQ(info.step, d.step);
    // Counts follow the field widths: 4 for two bits, 128 for seven, and 63 for the current field,
    // whose six bits hold value + 1.
    EXPECT_EQ(info.count, d.count);
    EXPECT_EQ(info.options, nullptr);
  }
}

TEST_F(PmicItems, StoredModeTwoGivesVddAndVddqTenMillivoltSteps) {
  // Has to come before Load(), which builds the descriptors from the stored byte.
  PokeOcmr(0x19D, 1, 2);
  Load();
  EXPECT_EQ(Info(kVdd).step, 10);
  EXPECT_EQ(Info(kVddq).step, 10);
  EXPECT_EQ(Info(kVpp).step, 5);
}

TEST_F(PmicItems, PresenceBytesStayInsideTheHostBuffer) {
  Load();
  GuardedBuffer guard(4, 0xEE);
  uint8_t* four = guard.data();
  auto got = vexasim::ItemHost::Get(Index(kExists), 0, four, 4);
  EXPECT_EQ(got.status, kStatusDone);
  EXPECT_EQ(got.value, 0xFF);
  EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{0, 1, 0, 1}));

  // A buffer under four bytes is refused before any byte is written and before any module is
  // probed.
  for (uint32_t size : {0u, 1u, 3u}) {
    SCOPED_TRACE(size);
    GuardedBuffer short_buffer(size, 0xEE);
    uint8_t* tail = short_buffer.data();
    log().Clear();
    got = vexasim::ItemHost::Get(Index(kExists), 0, tail, size);
    EXPECT_EQ(got.status, kStatusBufferTooSmall);
    for (uint32_t i = 0; i < size; ++i) EXPECT_EQ(tail[i], 0xEE);
    EXPECT_EQ(SmbusTransactions(), 0u);
  }
  log().Clear();
  EXPECT_EQ(vexasim::ItemHost::Get(Index(kExists), 0, nullptr, 4).status, kStatusFailed);
  // The size check comes before the null check, so a null buffer of size 0 is reported as too
  // small.
  EXPECT_EQ(vexasim::ItemHost::Get(Index(kExists), 0, nullptr, 0).status, kStatusBufferTooSmall);
  EXPECT_EQ(SmbusTransactions(), 0u);
  // "pmic select" uses no buffer.
  EXPECT_EQ(vexasim::ItemHost::Get(Index(kSelect), 0, nullptr, 4).status, kStatusDone);
}

TEST_F(PmicItems, SelectItemsKeepTheirOwnSelection) {
  Load();
  ASSERT_EQ(Set(kExists, 2, 0).status, kStatusDone);
  EXPECT_EQ(Get(kSelect).value, 0xFF);
  ASSERT_EQ(Set(kSelect, 0x1FF, 0).status, kStatusDone);
  EXPECT_EQ(Get(kSelect).value, 0xFF);
  ASSERT_EQ(Set(kSelect, 3, 0).status, kStatusDone);
  EXPECT_EQ(Get(kSelect).value, 3);
  uint8_t presence[4] = {};
  // Still the 2 set above, although kSelect has since moved to 3.
  EXPECT_EQ(vexasim::ItemHost::Get(Index(kExists), 0, presence, 4).value, 2);
}

}  // namespace
}  // namespace vexatest::pmic_items
