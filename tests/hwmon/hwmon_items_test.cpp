// Hardware-monitor items on the simulated board: descriptors, readings from
// the monitoring block, and the global lock around every read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "devices/global_lock.h"
#include "devices/monitor_block.h"
#include "devices/variable_store.h"
#include "expect_bus.h"
#include "expected_descriptor.h"
#include "item_status.h"

namespace vexatest::hwmon_items {
namespace {

// The top byte 0x06 marks the monitor group, which the registration test filters on. In the table
// below, 0x0603 ids are temperatures, 0x0604 fans and 0x0602 voltages.
constexpr uint32_t kCpu = 0x06030012;
constexpr uint32_t kCpuFan = 0x06040013;
constexpr uint32_t kChassisFan1 = 0x06040051;
constexpr uint32_t kChassisFan2 = 0x06040059;
constexpr uint32_t kAioPump = 0x0604005E;

class HwmonItems : public ProviderFixture {
 protected:
  vexasim::MonitorBlock& block() { return *board().Find<vexasim::MonitorBlock>(); }
  // Changes one byte of a setup variable. The tests do this before LoadProvider, so that the
  // descriptors are built from the changed value. A failed ASSERT here only leaves this helper;
  // the calling test goes on.
  void Poke(const std::string& variable, const vexasim::Guid& guid, uint32_t offset,
            uint32_t value) {
    ASSERT_TRUE(board().Find<vexasim::VariableStore>()->WriteField(
        vexasim::VariableStore::Wide(variable), guid, offset, 1, value));
  }
  // Reads item `id` with the monitoring block byte(s) set first.
  vexasim::ItemResult ReadWith(uint32_t id, uint8_t reg, std::vector<uint8_t> bytes) {
    // Further bytes go to the following registers, which is how a fan's two-byte reading is set.
    for (size_t i = 0; i < bytes.size(); ++i)
      block().SetByte(static_cast<uint8_t>(reg + i), bytes[i]);
    return Get(id);
  }
};

using Descriptor = ExpectedDescriptor;

// As the reference board leaves them: "CpuTempMaxLimit" 100, the CPU fan and
// chassis fan 1 headers with an alarm at 200 RPM, the others without.
const Descriptor kReferenceDescriptors[] = {
    {0x060600A0, nullptr, 0x40000000, 3, 0, 0, 0, 0, 0},
    {0x06030012, "CPU", 0x20000000, 1000, 350, 1, 951, 350, 1300},
    {0x06030015, "CPU Package", 0x20000000, 1500, 350, 1, 1451, 350, 1800},
    {0x06030020, "Motherboard", 0x20000000, 600, 350, 1, 551, 350, 900},
    {0x06030021, "VRM Thermistor", 0x20000000, 1100, 0, 1, 1401, 0, 1400},
    {0x06040013, "CPU Fan", 0x20000000, 0, 200, 1, 7001, 200, 7200},
    {0x06040050, "CPU OPT Fan", 0x20000000, 0, 200, 1, 7001, 200, 7200},
    {0x06040051, "Chassis Fan 1", 0x20000000, 0, 200, 1, 7001, 200, 7200},
    {0x06040059, "Chassis Fan 2", 0x20000000, 0, 0, 1, 7001, 200, 7200},
    {0x0604005D, "Chassis Fan 3", 0x20000000, 0, 0, 1, 7001, 200, 7200},
    {0x0604005E, "AIO Pump", 0x20000000, 0, 0, 1, 7201, 0, 7200},
    {0x0604005F, "Chassis Fan 4", 0x20000000, 0, 0, 1, 7201, 0, 7200},
    {0x06020011, "CPU Core Voltage", 0x20000000, 0, 0, 1, 1701, 0, 1700},
    {0x06020080, "+12V", 0x20000000, 0, 10800, 1, 2401, 10800, 13200},
    {0x06020081, "+5V", 0x20000000, 0, 4500, 1, 1001, 4500, 5500},
    {0x06020082, "+3.3V", 0x20000000, 0, 2970, 1, 661, 2970, 3630},
    {0x06020083, "Memory Controller Voltage", 0x20000000, 0, 1000, 1, 1001, 1000, 2000},
    {0x06020091, "CPU System Agent Voltage", 0x20000000, 0, 700, 1, 1101, 700, 1800},
};

TEST_F(HwmonItems, ReferenceBoardRegistersEverySensorInChainOrder) {
  LoadProvider();
  const std::vector<uint32_t> group = RegisteredIdsOfGroup(0x06);
  ASSERT_EQ(group.size(), std::size(kReferenceDescriptors));
  for (size_t i = 0; i < group.size(); ++i) {
    const Descriptor& d = kReferenceDescriptors[i];
    ASSERT_EQ(group[i], d.id) << i;
    ExpectDescriptor(Info(d.id), d);
  }
}

TEST_F(HwmonItems, TemperatureBytesInTenthsOfADegree) {
  LoadProvider();
  struct Case {
    uint8_t raw;
    int32_t tenths;
  };
  const Case cases[] = {{0x2D, 450},   {0xFF, -10},   {0x80, -1280}, {0xC0, -640}, {0xC1, -3000},
                        {0xC4, -3000}, {0xC7, -3000}, {0xC8, -560},  {0x00, 0},    {0x7F, 1270}};
  for (const Case& c : cases) {
    const auto r = ReadWith(kCpu, 0x71, {c.raw});
    EXPECT_EQ(r.status, kStatusDone);
    EXPECT_EQ(r.value, c.tenths) << std::hex << int{c.raw};
  }
}

TEST_F(HwmonItems, FanSpeedsAreBigEndianPairsWithASlowestReading) {
  LoadProvider();
  struct Case {
    uint8_t high, low;
    int32_t rpm;
  };
  const Case cases[] = {
      {0x00, 0xA4, 0}, {0x00, 0xA5, 165}, {0x05, 0xDC, 1500}, {0xFF, 0xFF, 65535}};
  for (const Case& c : cases) {
    const auto r = ReadWith(kAioPump, 0x44, {c.high, c.low});
    EXPECT_EQ(r.status, kStatusDone);
    EXPECT_EQ(r.value, c.rpm);
  }
  log().Clear();
  Get(kCpuFan);
  // The high byte is read first, both under the lock.
  EXPECT_TRUE(Transactions(log(), "monitor", {{1, 0x3C, 0, 0x04, 1}, {1, 0x3D, 0, 0xE2, 1}}));
}

TEST_F(HwmonItems, VoltagesThroughTheBoardsDividers) {
  LoadProvider();
  struct Case {
    uint32_t id;
    uint8_t reg, raw;
    int32_t mv;
  };
  const Case cases[] = {
      {0x06020080, 0x04, 0x7D, 12000},  // +12V: 1000 mV x 12000 / 1000
      {0x06020082, 0x03, 0xCE, 3296},   // +3.3V: 16 mV steps, no divider
      {0x06020011, 0x00, 0x96, 1332},   // CPU core: 1200 mV x 1009 / 909 = 1332.01
      {0x06020091, 0x0D, 0x50, 1280},   // system agent: R1 = R2 doubles, exact
      {0x06020081, 0x01, 0x7D, 5000},   // +5V: 1000 mV x 15000 / 3000
      {0x06020011, 0x00, 0x8D, 1252},   // 1128 x 1009 / 909 = 1252.09
      {0x06020011, 0x00, 0x9C, 1385},   // 1248 x 1009 / 909 = 1385.29
      {0x06020011, 0x00, 0x84, 1172},   // 1056 x 1009 / 909 = 1172.17
      {0x06020011, 0x00, 0x2D, 400},    // 360 x 1009 / 909 = 399.60: rounds up
      {0x06020011, 0x00, 0x00, 0},
      {0x06020083, 0x0A, 0x45, 1104},   // memory controller: 16 mV steps
      {0x06020080, 0x04, 0xFF, 24480},  // full scale of the +12V input
  };
  for (const Case& c : cases) {
    const auto r = ReadWith(c.id, c.reg, {c.raw});
    EXPECT_EQ(r.status, kStatusDone);
    EXPECT_EQ(r.value, c.mv) << std::hex << c.id << " raw " << int{c.raw};
  }
}

TEST_F(HwmonItems, EveryReadHoldsTheGlobalLock) {
  LoadProvider();
  log().Clear();
  for (const Descriptor& d : kReferenceDescriptors)
    if (d.caption != nullptr) {
      EXPECT_EQ(Get(d.id).status, kStatusDone);
    }
  EXPECT_EQ(log().Decoded("monitor").size(), 4u + 7 * 2 + 6);
  EXPECT_TRUE(AllUnderLock(log(), "monitor"));
  EXPECT_FALSE(board().Find<vexasim::GlobalLock>()->HeldByOs());
}

TEST_F(HwmonItems, ALockThatCannotBeTakenFailsWithoutReading) {
  LoadProvider();
  board().Find<vexasim::GlobalLock>()->FirmwareHoldForever();
  log().Clear();
  for (uint32_t id : {kCpu, kCpuFan, 0x06020080u}) {
    const auto r = Get(id, 1234);
    EXPECT_EQ(r.status, kStatusFailed) << std::hex << id;
    EXPECT_EQ(r.value, 1234);
  }
  EXPECT_TRUE(log().Decoded("monitor").empty());
}

TEST_F(HwmonItems, SensorsCannotBeSet) {
  LoadProvider();
  log().Clear();
  for (uint32_t id : {kCpu, kCpuFan, 0x06020080u})
    EXPECT_EQ(Set(id, 5, 3).status, kStatusNotSupported);
  EXPECT_TRUE(log().Decoded("monitor").empty());
}

// The firmware may leave the value word's bytes past a one-byte field set
// (fill 0xA5): only the field counts.
nlohmann::json FilledPastTheField(int fill) {
  return {{"variable_service", {{"faults", {{"fill_past_size", fill}}}}}};
}

TEST_F(HwmonItems, FanMinimumAndVisibilityFromTheFanSetup) {
  for (const int fill : {0x00, 0xA5}) {
    SCOPED_TRACE(fill);
    UseVariant(FilledPastTheField(fill));
    Poke("VexaTideFanSetupData", vexasim::kSetupGuid, 7, 0);    // CPU fan: no alarm
    Poke("VexaTideFanSetupData", vexasim::kSetupGuid, 35, 4);   // chassis fan 1: 500 RPM
    Poke("VexaTideFanSetupData", vexasim::kSetupGuid, 119, 1);  // pump: 200 RPM
    Poke("VexaHwmDeviceStatus", vexasim::kSetupGuid, 13, 2);    // chassis fan 1: host-only
    Poke("VexaHwmDeviceStatus", vexasim::kSetupGuid, 21, 3);
    LoadProvider();
    EXPECT_EQ(Info(kCpuFan).minimum, 0u);
    EXPECT_EQ(Info(kCpuFan).count, 7001);     // the count is the table's
    EXPECT_EQ(Info(0x06040050).minimum, 0u);  // "CPU OPT Fan" shares the CPU fan's record
    EXPECT_EQ(Info(kChassisFan1).minimum, 500u);
    EXPECT_EQ(Info(kChassisFan1).flags, 0x60000000u);
    EXPECT_EQ(Info(kChassisFan2).flags, 0x20000000u);
    EXPECT_EQ(Info(kAioPump).minimum, 200u);
    EXPECT_EQ(Info(kAioPump).count, 7201);
    UnloadProvider();
  }
}

TEST_F(HwmonItems, CpuTemperatureRangeFollowsTheProcessorLimit) {
  struct Case {
    uint32_t limit;
    int32_t defaultValue, count, high;
  };
  const Case cases[] = {{75, 750, 701, 1050},
                        {100, 1000, 951, 1300},
                        {110, 1100, 1051, 1400},
                        // No limit (or the variable service failed): the chain's own range.
                        {0, 750, 701, 1050},
                        {4, 750, 701, 1050},
                        {5, 50, 1, 350}};
  for (const Case& c : cases)
    for (const int fill : {0x00, 0xA5}) {
      SCOPED_TRACE(fill);
      UseVariant(FilledPastTheField(fill));
      Poke("CpuTempMaxLimit", vexasim::kCpuTempMaxLimitGuid, 0, c.limit);
      LoadProvider();
      const ItemInfo info = Info(kCpu);
      EXPECT_EQ(info.defaultValue, c.defaultValue) << c.limit;
      EXPECT_EQ(info.count, c.count) << c.limit;
      EXPECT_EQ(info.highLimit, c.high) << c.limit;
      EXPECT_EQ(info.minimum, 350u);
      EXPECT_EQ(info.lowLimit, 350);
      EXPECT_EQ(info.count, info.highLimit - static_cast<int32_t>(info.minimum) + 1);
      UnloadProvider();
    }
}

}  // namespace
}  // namespace vexatest::hwmon_items
