// Package power items of group 0x0B: RAPL limits, measured power and the
// optimised mode.
#include "cpu_fixture.h"
#include "item_status.h"

namespace vexatest::package_power {
namespace {

constexpr uint32_t kPptCtrl = 0x0B060080;
constexpr uint32_t kPptLimit = 0x0B060081;
constexpr uint32_t kPptValue = 0x0B060082;
constexpr uint32_t kPptPsFlag = 0x0B060083;

// Reference: power unit 1/8 W, energy unit 1/16384 J; limits 125 W / 253 W;
// MSR 0x614 minimum 65 W, maximum 253 W; cTDP limits 125 W / 253 W.
constexpr uint64_t kLimitsBefore = 0x000087E8000083E8ull;

// Builds the value of MSR 0x610: limit 1 in bits 0 to 14 with its enable in bit 15, limit 2 in
// bits 32 to 46 with its enable in bit 47. Limits(1000, 2024), 125 W and 253 W in eighths, gives
// kLimitsBefore. Units above 0x7FFF would run into the enable bits. The cast comes first because
// shifting a 32-bit value by 32 is undefined.
uint64_t Limits(uint32_t units1, uint32_t units2) {
  return uint64_t{units2} << 32 | 1ull << 47 | units1 | 1ull << 15;
}

using PackagePower = ProcessorItemTest;

TEST_F(PackagePower, DescriptorsAsTheConstructorLeavesThem) {
  LoadProvider();
  struct PowerDescriptor {
    uint32_t id;
    const char* caption;
    uint32_t flags;
    uint32_t minimum;
    int32_t step, count;
  };
  const PowerDescriptor kItems[] = {
      {kPptCtrl, "PPT Ctrl", 0x08000000, 0, 1, 2},
      {kPptLimit, "PPT Limit[W]", 0x08000000, 0, 1, 4096},
      {kPptValue, "PPT Value[W]", 0, 0xFF000000, 100, 40951},
      {kPptPsFlag, "PPT PS Flag", 0, 0, 1, 2},
  };
  for (const PowerDescriptor& d : kItems) {
    const ItemInfo info = Info(d.id);
    EXPECT_STREQ(info.caption, d.caption);
    EXPECT_EQ(info.flags, d.flags) << d.caption;
    EXPECT_EQ(info.defaultValue, 0) << d.caption;
    EXPECT_EQ(info.minimum, d.minimum) << d.caption;
    EXPECT_EQ(info.step, d.step) << d.caption;
    EXPECT_EQ(info.count, d.count) << d.caption;
  }
  // Reference board: no optimised value, mode 0, nothing written at load.
  EXPECT_EQ(MsrWrites(0x610), 0u);
  EXPECT_EQ(Get(kPptCtrl).value, 0);
  // The item shows limit 2 in whole watts: 2024 / 8 = 253. The flag below is 1 because the limits
  // in the register are those of mode 0.
  EXPECT_EQ(Get(kPptLimit).value, 253);
  EXPECT_EQ(Get(kPptPsFlag).value, 1);
}

TEST_F(PackagePower, FirstReadingAveragesOverOneSecondThenSinceTheLastReading) {
  LoadProvider();
  // 65 W for a second is 65 * 16384 = 1064960 energy units. The item reports tenths of a watt,
  // hence 650.
  cpu().SetPackagePowerW(65);
  const uint64_t t0 = board().Clock().NowMs();
  auto first = Get(kPptValue);
  EXPECT_EQ(first.status, kStatusDone);
  EXPECT_EQ(first.value, 650);
  EXPECT_GE(board().Clock().NowMs() - t0, 1000u);
  // The first reading has no earlier one to measure from, so it sleeps once for 1000 ms to make an
  // interval.
  const auto sleeps = log().Of(vexasim::AccessKind::kSleep);
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0].value, 1000u);

  // Later readings average over the time since the previous one, not over
  // a second.
  board().Clock().Advance(499);
  // Dividing by a fixed second would give about 325 here and about 3250 after the longer wait.
  EXPECT_EQ(Get(kPptValue).value, 650);
  board().Clock().Advance(4999);
  EXPECT_EQ(Get(kPptValue).value, 650);

  // In the same millisecond: the last value, whatever the counter says.
  board().Clock().SetTickReadCostMs(0);
  cpu().SetPackagePowerW(10);
  // With no time elapsed there is nothing to divide by, so neither the new power of 10 W nor the
  // jump of the counter may show.
  cpu().SetEnergyCounter(cpu().EnergyCounter() + 123456);
  EXPECT_EQ(Get(kPptValue).value, 650);
  EXPECT_EQ(log().Of(vexasim::AccessKind::kSleep).size(), 1u);
}

TEST_F(PackagePower, WrappedEnergyCounterGivesTheRightPower) {
  // 125 W for one second is 2048000 units: start that close to 2^32.
  UseVariant({{"processor", {{"energy_counter", "0xFFF00000"}, {"package_power_w", 125}}}});
  LoadProvider();
  EXPECT_EQ(Get(kPptValue).value, 1250);
  // Proves that the counter did wrap: it starts 1048576 units below 2^32, so one second at 125 W
  // ends near 2048000 - 1048576 = 999424. The power comes out right only if the difference is
  // taken modulo 2^32.
  EXPECT_LT(cpu().EnergyCounter(), 0x00200000u);
  board().Clock().Advance(1999);
  EXPECT_EQ(Get(kPptValue).value, 1250);
}

TEST_F(PackagePower, LimitSetsBothLimitsClampedToThePowerInfo) {
  struct Case {
    // MSR 0x614 in eighths of a watt: the minimum in bits 16 to 30, 0x208 = 520, and the maximum
    // in bits 32 to 46, 0x7E8 = 2024. A zero field sets no bound.
    const char* power_info;
    int32_t watts;
    int32_t status;
    uint64_t limits;
  };
  // The 16-bit check comes before the clamping: 400 W is 3200 units and becomes 2024, while 100000
  // W is refused although the same maximum would apply. Without a maximum, 5000 W is 40000 units
  // and is cut to the 15 bits of the field. 8191 W gives 65528 units, the last value that fits;
  // 8192 W gives 65536.
  const Case kCases[] = {
      {"0x000007E8020803E8", 125, kStatusDone, Limits(1000, 1000)},
      {"0x000007E8020803E8", 0, kStatusDone, Limits(1000, 2024)},       // cTDP limits back
      {"0x000007E8020803E8", 30, kStatusDone, Limits(520, 520)},        // minimum 65 W
      {"0x000007E8020803E8", 400, kStatusDone, Limits(2024, 2024)},     // maximum 253 W
      {"0x0000000002080000", 4000, kStatusDone, Limits(32000, 32000)},  // no maximum
      {"0x0000000002080000", 5000, kStatusDone, Limits(0x7FFF, 0x7FFF)},
      {"0x0000000000000000", 8191, kStatusDone, Limits(0x7FFF, 0x7FFF)},
      // Units that do not fit 16 bits are refused.
      {"0x0000000000000000", 8192, kStatusFailed, kLimitsBefore},
      {"0x000007E8020803E8", 100000, kStatusFailed, kLimitsBefore},
      {"0x000007E8020803E8", -5, kStatusFailed, kLimitsBefore},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.watts);
    // The board is changed before the provider loads, and the provider is unloaded before the next
    // case replaces the board.
    UseVariant({{"processor", {{"msr", {{"0x614", c.power_info}}}}}});
    LoadProvider();
    EXPECT_EQ(Set(kPptLimit, c.watts, 0).status, c.status);
    EXPECT_EQ(Msr(0x610), c.limits);
    UnloadProvider();
  }
}

TEST_F(PackagePower, LimitReportsLimitTwo) {
  UseVariant({{"processor", {{"msr", {{"0x610", "0x0000832000008190"}}}}}});
  LoadProvider();
  // Limit 2 is 0x320 = 800 units or 100 W; limit 1 is 0x190 = 400 units, so a mix-up would show as
  // 50.
  EXPECT_EQ(Get(kPptLimit).value, 0x320 / 8);
}

TEST_F(PackagePower, StoredLimitsForceModeZeroAtLoad) {
  UseVariant({{"variables", {{kOcmrApData, {{"0x13", 1}}}, {kOcmrSettings, {{"0x452", 200}}}}}});
  LoadProvider();
  EXPECT_EQ(Get(kPptCtrl).value, 0);
  // The stored mode is put back to 0 as well, not just the mode reported, while the power limit
  // register is left alone.
  EXPECT_EQ(Peek(kOcmrApData, 0x13), 0u);
  EXPECT_EQ(MsrWrites(0x610), 0u);
}

TEST_F(PackagePower, OptimisedModeAtLoadWritesTheOptimisedLimitOnlyWhenThereIsOne) {
  // The number of writes is exact: a load with an optimised value writes MSR 0x610 four times, so
  // a change to the load sequence shows up here.
  struct Case {
    uint32_t generation;
    size_t writes;
    uint64_t limits;
  };
  // Generation 1 with 8+16 cores, fully unlocked: 70 W; generation 14: none.
  for (const Case& c : {Case{1, 4, Limits(560, 560)}, Case{14, 0, kLimitsBefore}}) {
    UseVariant({{"variables", {{kOcmrApData, {{"0x10", c.generation}, {"0x13", 1}}}}}});
    LoadProvider();
    EXPECT_EQ(MsrWrites(0x610), c.writes) << c.generation;
    EXPECT_EQ(Msr(0x610), c.limits) << c.generation;
    // The mode stays 1 even for the generation that has no optimised limit.
    EXPECT_EQ(Get(kPptCtrl).value, 1);
    UnloadProvider();
  }
}

TEST_F(PackagePower, CtrlStoresTheModeAndAppliesItsLimits) {
  UseVariant({{"variables", {{kOcmrApData, {{"0x10", 1}}}}}});
  LoadProvider();
  EXPECT_EQ(Set(kPptCtrl, 1, 2).status, kStatusDone);
  EXPECT_EQ(Peek(kOcmrApData, 0x13), 1u);
  EXPECT_EQ(Msr(0x610), Limits(560, 560));
  // The flag tells whether the register matches a mode's limits, so it is 1 here with 560/560 and
  // again below with 1000/2024. After 150 W, which is 1200 units twice, it matches neither and
  // drops to 0.
  EXPECT_EQ(Get(kPptPsFlag).value, 1);
  EXPECT_EQ(Set(kPptCtrl, 0, 0).status, kStatusDone);
  EXPECT_EQ(Peek(kOcmrApData, 0x13), 0u);
  EXPECT_EQ(Msr(0x610), Limits(1000, 2024));
  EXPECT_EQ(Get(kPptPsFlag).value, 1);
  // Limits that match neither mode.
  EXPECT_EQ(Set(kPptLimit, 150, 0).status, kStatusDone);
  EXPECT_EQ(Get(kPptPsFlag).value, 0);
}

TEST_F(PackagePower, CtrlWithoutAnOptimisedValueLeavesTheLimits) {
  LoadProvider();
  // Cleared after the load, so the count below covers the Set alone.
  log().Clear();
  EXPECT_EQ(Set(kPptCtrl, 1, 3).status, kStatusDone);
  EXPECT_EQ(Peek(kOcmrApData, 0x13), 1u);
  EXPECT_EQ(MsrWrites(0x610), 0u);
  EXPECT_EQ(Get(kPptCtrl).value, 1);
}

}  // namespace
}  // namespace vexatest::package_power
