// The Super I/O, monitoring block and chipset pad models seen from the ports
// and the memory, as the firmware and a datasheet describe them.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "devices/monitor_block.h"
#include "devices/pch_gpio.h"
#include "devices/superio.h"

namespace vexatest::superio_device {
namespace {

using vexasim::SuperIo;

class SioDevice : public BoardFixture {
 protected:
  void Out(uint16_t port, uint8_t v) { board().PortWrite(port, v, 1); }
  uint8_t In(uint16_t port) { return static_cast<uint8_t>(board().PortRead(port, 1)); }
  SuperIo& sio() { return *board().Find<SuperIo>(); }
};

TEST_F(SioDevice, RegistersAnswerOnlyInsideAnUnlockedSequence) {
  // Locked: the data port does nothing and each access is a violation.
  Out(0x2E, 0x07);
  Out(0x2F, 0x08);
  EXPECT_EQ(In(0x2F), 0xFF);
  EXPECT_EQ(sio().Violations(), 3u);
  // One key byte is not enough.
  Out(0x2E, 0x87);
  Out(0x2E, 0x20);
  EXPECT_FALSE(sio().Unlocked());
  EXPECT_EQ(sio().Violations(), 4u);
  Out(0x2E, 0x87);
  Out(0x2E, 0x87);
  ASSERT_TRUE(sio().Unlocked());
  Out(0x2E, 0x20);
  EXPECT_EQ(In(0x2F), 0xD4);  // chip id
  Out(0x2E, 0x07);
  Out(0x2F, 0x0D);
  Out(0x2E, 0xE1);
  Out(0x2F, 0x12);
  // A second unlock inside the sequence is an interleaved sequence.
  Out(0x2E, 0x87);
  EXPECT_EQ(sio().Violations(), 5u);
  Out(0x2E, 0xAA);
  EXPECT_FALSE(sio().Unlocked());
  EXPECT_EQ(sio().Reg(0x0D, 0xE1), 0x12);
  EXPECT_EQ(sio().Sequences(), 1u);
}

TEST_F(SioDevice, LogicalDevicesStartFromTheirDefaults) {
  struct Case {
    uint8_t device, reg, value;
  };
  const Case cases[] = {{0x07, 0xE8, 0xFF}, {0x08, 0xF9, 0x00}, {0x0B, 0x60, 0x02},
                        {0x0B, 0x61, 0x90}, {0x07, 0x28, 0x10}, {0x0D, 0x28, 0x10}};
  for (const Case& c : cases) EXPECT_EQ(sio().Reg(c.device, c.reg), c.value);
  EXPECT_EQ(sio().HwmReg(0x0B, 0x1D), 0x1F);
  EXPECT_EQ(sio().BankSelect() & 0xF0, 0x80);
}

TEST_F(SioDevice, InputPinsShowTheirWireAndOutputsTheirLatch) {
  sio().SetPinInput(27, true);
  EXPECT_EQ(sio().Reg(0x09, 0xE1), 0x80);
  sio().SetReg(0x09, 0xE0, 0x7F);  // pin 27 an output, latch 0
  EXPECT_EQ(sio().Reg(0x09, 0xE1), 0x00);
  EXPECT_TRUE(sio().PinIsOutput(27));
  EXPECT_FALSE(sio().PinLevel(27));
}

TEST_F(SioDevice, AbsentChipReadsAllOnes) {
  UseVariant({{"superio", {{"faults", {{"absent", true}}}}}});
  Out(0x2E, 0x87);
  Out(0x2E, 0x87);
  Out(0x2E, 0x20);
  EXPECT_EQ(In(0x2F), 0xFF);
  EXPECT_EQ(In(0x296), 0xFF);
}

TEST_F(SioDevice, MonitoringBlockHoldsTheBoardsReadings) {
  auto& block = *board().Find<vexasim::MonitorBlock>();
  EXPECT_EQ(In(0xA71), 45);
  EXPECT_EQ(In(0xA3C) << 8 | In(0xA3D), 1250);
  block.SetTemperature(0x10, -5);
  EXPECT_EQ(In(0xA10), 0xFB);
  const auto reads = log().Decoded("monitor");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[3].address, 0x10u);
  UseVariant({{"monitor", {{"bytes", {{"0x04", "0x80"}}}}}});
  EXPECT_EQ(In(0xA04), 0x80);
}

TEST_F(SioDevice, PadRxStateFollowsTheWireWhileRxIsOn) {
  auto& pads = *board().Find<vexasim::PchGpio>();
  EXPECT_EQ(pads.Dw0(0x08050010), 0x44000102u);  // the reference board's CPU fan is PWM
  pads.SetWire(0x08050010, false);
  EXPECT_EQ(pads.Dw0(0x08050010), 0x44000100u);
  pads.SetDw0(0x08050010, 0x44000300);
  pads.SetWire(0x08050010, true);
  EXPECT_EQ(pads.Dw0(0x08050010), 0x44000300u);
  EXPECT_EQ(vexasim::PchGpio::Dw0Address(0x08140000), 0u);
}

}  // namespace
}  // namespace vexatest::superio_device
