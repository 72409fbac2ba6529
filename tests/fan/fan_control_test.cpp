// Fan control items: descriptors, fan modes in the fan setup variable, the
// PWM/DC reading, the low-speed control switches.
#include <gtest/gtest.h>

#include "expect_bus.h"
#include "fan_fixture.h"
#include "item_status.h"

namespace vexatest::fan_control {
namespace {

using vexasim::SuperIo;

// Checks the fan items of a simulated board from two sides: the result a read or write returns,
// and what the provider did to reach it. Tests set firmware variables, sense pads or Super I/O
// registers, load the provider, call Fresh where earlier activity must not count, and compare the
// results with recorded port writes, register transactions and trace text. LowSpeedSwitch loads
// the provider in SetUp, so its tests begin at the write. A lock shared with the firmware covers
// the PWM/DC variable reads and the Super I/O accesses, but the pad reads do without it.
struct Descriptor {
  uint32_t id;
  const char* caption;
  uint32_t flags;
  int32_t step, count;
};

// Row order is part of the check, since rows are compared by position with the registered ids. A
// new item must be inserted at its place in the chain, not appended.
const Descriptor kGroup04[] = {
    {0x040600A0, nullptr, 0x40000000, 0, 0},
    {0x04070010, "CPU Fan", 0, 1, 2},
    {0x04070070, "SYS Fan", 0, 1, 2},
    {0x04070060, "AUX1 Fan", 0, 1, 2},
    {0x04070050, "AUX2 Fan", 0, 1, 2},
    {0x04070030, "AUX3 Fan", 0, 1, 2},
    {0x04070040, "AUX4 Fan", 0, 1, 2},
    {0x04060018, "CPU fan PWM-DC", 0x08000000, 0, 0},
    {0x04070078, "SYS fan PWM-DC", 0x08000000, 0, 0},
    {0x04070068, "AUX1 fan PWM-DC", 0x08000000, 0, 0},
    {0x04070058, "AUX2 fan PWM-DC", 0x08000000, 0, 0},
    {0x04070038, "AUX3 fan PWM-DC", 0x08000000, 0, 0},
    {0x04070048, "AUX4 fan PWM-DC", 0x08000000, 0, 0},
    {0x040D001D, "CPU Fan Low Speed Control Switch", 0x08000000, 0, 0},
    {0x040D007D, "SYS Fan Low Speed Control Switch", 0x08000000, 0, 0},
    {0x040D006D, "AUX1 Fan Low Speed Control Switch", 0x08000000, 0, 0},
    {0x040D005D, "AUX2 Fan Low Speed Control Switch", 0x08000000, 0, 0},
    {0x040D004D, "AUX4 Fan Low Speed Control Switch", 0x08000000, 0, 0},
    {0x04060022, "SIO Fan Source", 0x08000000, 0, 0},
    {0x040D002B, "TIDE FAN Multi Source Switch", 0x08000000, 0, 0},
    {0x0406002C, "GPU Temperature", 0x08000000, 0, 0},
    {0x0406002D, "DRAM Temperature", 0x08000000, 0, 0},
};

TEST_F(FanItems, ReferenceBoardRegistersTheGroupInChainOrder) {
  LoadProvider();
  const std::vector<uint32_t> group = RegisteredIdsOfGroup(0x04);
  // Stops the test on a size mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(group.size(), std::size(kGroup04));
  for (size_t i = 0; i < group.size(); ++i) {
    const Descriptor& d = kGroup04[i];
    ASSERT_EQ(group[i], d.id) << i;
    const ItemInfo info = Info(d.id);
    // A null caption is compared as an empty string, since building a std::string from a null
    // pointer is undefined.
    EXPECT_EQ(info.caption == nullptr ? "" : std::string(info.caption),
              d.caption == nullptr ? "" : std::string(d.caption));
    EXPECT_EQ(info.flags, d.flags);
    EXPECT_EQ(info.defaultValue, d.id == 0x040600A0 ? 0x18 : 0);
    EXPECT_EQ(info.minimum, 0u);
    EXPECT_EQ(info.step, d.step);
    EXPECT_EQ(info.count, d.count);
    EXPECT_EQ(info.options, nullptr);
    EXPECT_EQ(info.lowLimit, 0);
    EXPECT_EQ(info.highLimit, 0);
  }
  // The sixteen source lists are built but never registered.
  for (uint32_t id = 0x04070080; id <= 0x0407008F; ++id) EXPECT_FALSE(Registered(id));
}

TEST_F(FanItems, FanModesAreTheHeadersControlBytes) {
  const std::pair<uint32_t, uint32_t> modes[] = {{0x04070010, 0x00}, {0x04070070, 0x1C},
                                                 {0x04070060, 0x38}, {0x04070050, 0x54},
                                                 {0x04070030, 0x70}, {0x04070040, 0x8C}};
  uint32_t value = 1;
  // Gives the headers 1, 2, 0, 1, 2, 0, so neighbouring control bytes, 0x1C apart, differ and a
  // read from the next header's byte would show.
  for (const auto& [id, offset] : modes) Poke("VexaTideFanSetupData", offset, value++ % 3);
  LoadProvider();
  value = 1;
  for (const auto& [id, offset] : modes) {
    const auto r = Get(id);
    EXPECT_EQ(r.value, static_cast<int32_t>(value % 3)) << std::hex << id;
    // 0 is also the default value of these items, which is why it comes back with the separate
    // default status.
    EXPECT_EQ(r.status, value % 3 == 0 ? kStatusDoneDefault : kStatusDone);
    ++value;
  }
  for (const auto& [id, offset] : modes) {
    EXPECT_EQ(Set(id, 1, 1).status, kStatusDone);
    EXPECT_EQ(Peek("VexaTideFanSetupData", offset), 1u) << std::hex << id;
  }
}

// The control byte decides when it is 1 (PWM) or 2 (DC); otherwise the detected mode does, where 1
// is PWM and 0 ends up as DC. The CPU item numbers its answers from 0 (PWM 0, DC 1), the other
// headers from 1 (PWM 1, DC 2). So control 0 with nothing detected reads 1 on the CPU and 2 on
// SYS.
TEST_F(FanItems, PwmDcFromTheControlByteOrTheDetectedMode) {
  struct Case {
    uint32_t id;
    uint32_t control, detect;  // offsets: control byte, detected mode
    uint8_t controlValue, detectValue;
    int32_t value;
  };
  const Case cases[] = {
      {0x04060018, 0x00, 0, 0, 1, 0},  // CPU: auto, detected PWM
      {0x04060018, 0x00, 0, 2, 1, 1},  // CPU: DC
      {0x04060018, 0x00, 0, 0, 0, 1},  // CPU: auto, nothing detected
      {0x04070078, 0x1C, 1, 1, 0, 1},  // SYS: PWM
      {0x04070078, 0x1C, 1, 0, 0, 2},  // SYS: auto, nothing detected
      {0x04070068, 0x38, 3, 0, 1, 1},  // AUX1: auto, detected PWM
      {0x04070058, 0x54, 4, 2, 1, 2},  // AUX2: DC whatever was detected
      {0x04070038, 0x70, 5, 0, 1, 1},  // AUX3
      {0x04070048, 0x8C, 6, 1, 2, 1},  // AUX4
      {0x04070048, 0x8C, 6, 7, 1, 1},  // a control byte out of range reads as auto
  };
  // Firmware that leaves the value word's other bytes set changes nothing.
  for (const Case& c : cases)
    for (const int fill : {0x00, 0xA5}) {
      // The variant must be in place before the provider loads, so each pass loads and unloads its
      // own provider.
      UseVariant({{"variable_service", {{"faults", {{"fill_past_size", fill}}}}}});
      Poke("VexaTideFanSetupData", c.control, c.controlValue);
      Poke("VexaFanSetupFeatures", c.detect, c.detectValue);
      LoadProvider();
      Fresh();
      const auto r = Get(c.id);
      EXPECT_EQ(r.status, kStatusDone);
      EXPECT_EQ(r.value, c.value) << std::hex << c.id << " control " << int{c.controlValue}
                                  << " fill " << fill;
      EXPECT_TRUE(VariableCallsUnderLock());
      // Two SMIs for each read, even when the control byte alone settles the answer: the trace
      // below reports both bytes in every case.
      EXPECT_EQ(log().Of(vexasim::AccessKind::kPortWrite, vexasim::SmiPort::kPort).size(), 2u);
      char text[80];
      std::snprintf(text, sizeof text, "Group04 GetFanModeFromNVRAM DetectMode = %X, Control = %X",
                    c.detectValue, c.controlValue);
      EXPECT_TRUE(HasLine(text)) << text;
      EXPECT_FALSE(lock().HeldByOs());
      EXPECT_EQ(Set(c.id, 1, 3).status, kStatusNotSupported);
      UnloadProvider();
    }
}

TEST_F(FanItems, PwmDcWithoutTheLockReadsNothing) {
  LoadProvider();
  lock().FirmwareHoldForever();
  Fresh();
  // 77 is only a marker in the output value; finding it again proves that the failed read left the
  // output alone.
  const auto r = Get(0x04070078, 77);
  EXPECT_EQ(r.status, kStatusFailed);
  EXPECT_EQ(r.value, 77);
  EXPECT_TRUE(log().Of(vexasim::AccessKind::kPortWrite, vexasim::SmiPort::kPort).empty());
}

TEST_F(FanItems, LowSpeedSwitchReadsTheSensePad) {
  struct Case {
    uint32_t id, pad;
  };
  const Case cases[] = {{0x040D001D, 0x08050010},
                        {0x040D007D, 0x080B000D},
                        {0x040D006D, 0x08070011},
                        {0x040D005D, 0x080B0009},
                        {0x040D004D, 0x08010008}};
  LoadProvider();
  for (const Case& c : cases) {
    for (bool level : {true, false}) {
      pads().SetWire(c.pad, level);
      Fresh();
      // 55 is neither possible answer, so a read that wrote nothing could not pass for a level.
      const auto r = Get(c.id, 55);
      EXPECT_EQ(r.status, kStatusDone);
      EXPECT_EQ(r.value, level ? 1 : 0) << std::hex << c.id;
      char head[64];
      std::snprintf(head, sizeof head, "Group04 EQ mode - GetItem 0x%X, ", c.id);
      EXPECT_EQ(traces().front(), head);
      EXPECT_EQ(traces().back(), level ? "Mode 1 (PWM=1, DC=0).\r\n" : "Mode 0 (PWM=1, DC=0).\r\n");
      // No lock and no Super I/O access: the pad alone.
      EXPECT_TRUE(log().Decoded("superio").empty());
    }
  }
}

class LowSpeedSwitch : public FanItems {
 protected:
  void SetUp() override {
    FanItems::SetUp();
    LoadProvider();
    Fresh();
  }
  // Passes the raw two bytes, switch value then mode, straight to the item host. The buffer is
  // exactly two bytes long, so the item has no third byte to rely on.
  vexasim::ItemResult Switch(uint32_t id, uint8_t on, uint8_t mode) {
    GuardedBuffer input(2);
    input.data()[0] = on;
    input.data()[1] = mode;
    return vexasim::ItemHost::Set(Index(id), 0, 0, input.data(), input.size());
  }
};

// Switching on sets bit 3 of register 0xE1 in device 0x0D, then clears the same bit of 0x2C (0x08
// to 0x00). Switching off clears the 0xE1 bit and writes 0x2C again before any pin is touched.
TEST_F(LowSpeedSwitch, Aux1OnAndOffWithItsPins) {
  sio().SetReg(0x0D, 0xE1, 0x00);
  EXPECT_EQ(Switch(0x040D006D, 1, 0).status, kStatusDone);
  EXPECT_TRUE(Transactions(log(), "superio",
                           {{R, 0x0D, 0xE1, 0x00, 1},
                            {W, 0x0D, 0xE1, 0x08, 1},
                            {R, 0x0D, 0x2C, 0x08, 1},
                            {W, 0x0D, 0x2C, 0x00, 1}}));
  Fresh();
  const auto r = Switch(0x040D006D, 0, 1);
  EXPECT_EQ(r.status, kStatusDone);
  EXPECT_EQ(r.buffer_size, 18u);
  // For pin 26, 0xE0 goes from 0xFF to 0xBF, clearing bit 6 to make it an output, and then bit 6
  // of 0xE1 rises to drive it high. Pin 27 becomes an input, so 0xE0 stays 0xBF and no level is
  // written.
  EXPECT_TRUE(Transactions(log(), "superio",
                           {{R, 0x0D, 0xE1, 0x08, 1},
                            {W, 0x0D, 0xE1, 0x00, 1},
                            {R, 0x0D, 0x2C, 0x00, 1},
                            {W, 0x0D, 0x2C, 0x00, 1},
                            // pin 26: output driving 1
                            {R, 0x09, 0x30, 0x00, 1},
                            {W, 0x09, 0x30, 0x01, 1},
                            {R, 0x09, 0xE0, 0xFF, 1},
                            {W, 0x09, 0xE0, 0xBF, 1},
                            {R, 0x09, 0xE1, 0x00, 1},
                            {W, 0x09, 0xE1, 0x40, 1},
                            // pin 27: input
                            {R, 0x09, 0x30, 0x01, 1},
                            {W, 0x09, 0x30, 0x01, 1},
                            {R, 0x09, 0xE0, 0xBF, 1},
                            {W, 0x09, 0xE0, 0xBF, 1}}));
  EXPECT_TRUE(HasLine("PWM MODE"));
  EXPECT_FALSE(lock().HeldByOs());
  ExpectWholeSequences();
}

// The order of the calls matters. Switching on comes first, while both pins are still inputs, to
// show that it ignores the mode and leaves them so. DC then makes both pins outputs, so the PWM
// step after it has to turn the control pin back into an input.
TEST_F(LowSpeedSwitch, EverySwitchWithBothModes) {
  struct Case {
    uint32_t id;
    uint8_t mask, select, control;
  };
  const Case cases[] = {{0x040D001D, 0x02, 71, 3},
                        {0x040D007D, 0x01, 50, 52},
                        {0x040D006D, 0x08, 26, 27},
                        {0x040D005D, 0x10, 44, 45},
                        {0x040D004D, 0x40, 35, 36}};
  for (const Case& c : cases) {
    EXPECT_EQ(Switch(c.id, 1, 1).status, kStatusDone);
    // Comparing the whole register works because each case ends switched off, leaving no bit
    // behind for the next.
    EXPECT_EQ(sio().Reg(0x0D, 0xE1), c.mask);
    EXPECT_TRUE(sio().PinIsOutput(c.select) == false && sio().PinIsOutput(c.control) == false);
    EXPECT_EQ(Switch(c.id, 0, 0).status, kStatusDone);  // DC: both pins drive 0
    EXPECT_EQ(sio().Reg(0x0D, 0xE1), 0x00);
    EXPECT_TRUE(sio().PinIsOutput(c.select) && !sio().PinLevel(c.select));
    EXPECT_TRUE(sio().PinIsOutput(c.control) && !sio().PinLevel(c.control));
    EXPECT_EQ(Switch(c.id, 0, 1).status, kStatusDone);  // PWM: select drives 1, control listens
    EXPECT_TRUE(sio().PinIsOutput(c.select) && sio().PinLevel(c.select));
    EXPECT_FALSE(sio().PinIsOutput(c.control));
    EXPECT_TRUE(AllUnderLock(log(), "superio"));
    ExpectWholeSequences();
    Fresh();
    EXPECT_EQ(Switch(c.id, 0, 5).status, kStatusDone);  // another mode: no pin changes
    // One read and one write clear the mask bit; AUX1 adds the same pair for register 0x2C, which
    // makes four.
    EXPECT_EQ(log().Decoded("superio").size(), c.id == 0x040D006D ? 4u : 2u);
  }
}

// A switch value other than 0 or 1 still reports success and the usual size of 18, although no
// register is read or written.
TEST_F(LowSpeedSwitch, OtherSwitchValuesOnlyTakeTheLock) {
  const auto r = Switch(0x040D001D, 2, 1);
  EXPECT_EQ(r.status, kStatusDone);
  EXPECT_EQ(r.buffer_size, 18u);
  EXPECT_TRUE(log().Decoded("superio").empty());
  EXPECT_GT(Mappings(), 0u);  // the lock's FACS
  EXPECT_FALSE(lock().HeldByOs());
}

// Zero mappings show that the refusal comes before the lock is even looked up, unlike the test
// above, where taking it maps memory. The reported size is 18 on failure too, whatever size the
// caller passed.
TEST_F(LowSpeedSwitch, ShortOrMissingInputIsRefusedBeforeTheLock) {
  GuardedBuffer one(1);
  one.data()[0] = 1;
  auto r = vexasim::ItemHost::Set(Index(0x040D001D), 0, 0, one.data(), 1);
  EXPECT_EQ(r.status, kStatusFailed);
  EXPECT_EQ(r.buffer_size, 18u);
  r = vexasim::ItemHost::Set(Index(0x040D001D), 0, 0, nullptr, 2);
  EXPECT_EQ(r.status, kStatusFailed);
  EXPECT_EQ(r.buffer_size, 18u);
  r = vexasim::ItemHost::Set(Index(0x040D001D), 0, 0, nullptr, 0);
  EXPECT_EQ(r.status, kStatusFailed);
  EXPECT_TRUE(log().Decoded("superio").empty());
  EXPECT_EQ(Mappings(), 0u);
}

// The item gives up with a failure when the lock cannot be had, before even the first register
// read.
TEST_F(LowSpeedSwitch, WithoutTheLockNothingChanges) {
  lock().FirmwareHoldForever();
  const auto r = Switch(0x040D007D, 1, 1);
  EXPECT_EQ(r.status, kStatusFailed);
  EXPECT_EQ(r.buffer_size, 18u);
  EXPECT_TRUE(log().Decoded("superio").empty());
}

}  // namespace
}  // namespace vexatest::fan_control
