// The Super I/O, hardware-monitor and chipset GPIO access layer against the
// board's device models: the exact register traffic of each operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "bus/pch_gpio.h"
#include "bus/superio.h"
#include "devices/pch_gpio.h"
#include "devices/superio.h"
#include "expect_bus.h"

namespace vexatest::superio_access {
namespace {

using vexasim::AccessKind;
using vexasim::SuperIo;

constexpr uint32_t R = SuperIo::kRead;
constexpr uint32_t W = SuperIo::kWrite;

// Fixture for the Super I/O tests. sio_ points into the installed board, so it is valid only until
// the board is replaced; SetUp looks it up again, which is why tests that need a fresh board per
// case call SetUp() rather than UseBoard().
class SioAccess : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    sio_ = board().Find<SuperIo>();
    ASSERT_NE(sio_, nullptr);
    // Starts the log and the debug lines empty, so the exact comparisons below see only what the
    // test itself causes.
    log().Clear();
    board().ClearDebug();
  }
  // The raw port accesses as (kind, port, value).
  std::vector<std::vector<uint64_t>> Ports() {
    // Kind is 0 for a read and 1 for a write. Other access kinds are dropped and the order of the
    // log is kept.
    std::vector<std::vector<uint64_t>> out;
    for (const auto& a : log().Entries())
      if (a.kind == AccessKind::kPortRead || a.kind == AccessKind::kPortWrite)
        out.push_back({a.kind == AccessKind::kPortRead ? 0u : 1u, a.address, a.value});
    return out;
  }
  SuperIo* sio_ = nullptr;
};

// SetReg and Reg reach the model's registers directly and add no port accesses, so the seven
// entries expected each time come from the one library call.
TEST_F(SioAccess, RegisterAccessIsOneFullUnlockSelectLockSequence) {
  sio_->SetReg(0x0D, 0xE1, 0x5A);
  EXPECT_EQ(vexa::SioReadReg(0x0D, 0xE1), 0x5A);
  // 0x87 twice on port 0x2E unlocks, index 0x07 with data 0x0D selects the logical device, index
  // 0xE1 is read through 0x2F, and 0xAA locks again.
  const std::vector<std::vector<uint64_t>> read = {
      {1, 0x2E, 0x87}, {1, 0x2E, 0x87}, {1, 0x2E, 0x07}, {1, 0x2F, 0x0D},
      {1, 0x2E, 0xE1}, {0, 0x2F, 0x5A}, {1, 0x2E, 0xAA}};
  EXPECT_EQ(Ports(), read);
  log().Clear();
  vexa::SioWriteReg(0x08, 0xF9, 0x21);
  const std::vector<std::vector<uint64_t>> write = {
      {1, 0x2E, 0x87}, {1, 0x2E, 0x87}, {1, 0x2E, 0x07}, {1, 0x2F, 0x08},
      {1, 0x2E, 0xF9}, {1, 0x2F, 0x21}, {1, 0x2E, 0xAA}};
  EXPECT_EQ(Ports(), write);
  EXPECT_EQ(sio_->Reg(0x08, 0xF9), 0x21);
  EXPECT_FALSE(sio_->Unlocked());
  EXPECT_EQ(sio_->Violations(), 0u);
}

TEST_F(SioAccess, BitChangesReadAndWriteInsideOneSequence) {
  struct Case {
    bool set;
    uint8_t before, mask, after;
  };
  // Setting 0x10 in 0x21 gives 0x31, and clearing it gives 0x21 back. The last two rows leave the
  // value as it was, and the write is still expected.
  const Case cases[] = {{true, 0x21, 0x10, 0x31},
                        {false, 0x31, 0x10, 0x21},
                        {true, 0xFF, 0x08, 0xFF},
                        {false, 0x00, 0x08, 0x00}};
  for (const Case& c : cases) {
    sio_->SetReg(0x07, 0xE8, c.before);
    log().Clear();
    // The count must grow by exactly one: a read and a write in two sequences would give the same
    // register value but add two.
    const uint32_t sequences = sio_->Sequences();
    if (c.set)
      vexa::SioSetBits(0x07, 0xE8, c.mask);
    else
      vexa::SioClearBits(0x07, 0xE8, c.mask);
    EXPECT_EQ(sio_->Sequences(), sequences + 1);
    EXPECT_TRUE(
        Transactions(log(), "superio", {{R, 0x07, 0xE8, c.before}, {W, 0x07, 0xE8, c.after}}));
  }
  EXPECT_EQ(sio_->Violations(), 0u);
}

TEST_F(SioAccess, GpioConfigurationTraffic) {
  struct Case {
    uint8_t pin, inOut, level;
    std::vector<Transaction> traffic;
  };
  // The tens digit of a pin is its group and the units digit its bit: 97 is group 9, bit 7, so its
  // mask is 0x80. Each case activates the group through register 0x30 first, then changes the
  // direction register, where a cleared bit means output (0xFF becomes 0x7F), and for outputs the
  // data register last.
  const Case cases[] = {
      // Output pin 97 driving 1: group 9 on device 0x07, activation mask 0x08.
      {97,
       0,
       1,
       {{R, 0x07, 0x30, 0x00},
        {W, 0x07, 0x30, 0x08},
        {R, 0x07, 0xE8, 0xFF},
        {W, 0x07, 0xE8, 0x7F},
        {R, 0x07, 0xE9, 0x00},
        {W, 0x07, 0xE9, 0x80}}},
      // Input pin 10: group 1 on device 0x08, mask 0x80; the data register stays.
      {10,
       1,
       0,
       {{R, 0x08, 0x30, 0x00},
        {W, 0x08, 0x30, 0x80},
        {R, 0x08, 0xF0, 0xFF},
        {W, 0x08, 0xF0, 0xFF}}},
      // A level of 2 drives 1 on pin 3 alone, never the neighbouring pin 4.
      {3,
       0,
       2,
       {{R, 0x08, 0x30, 0x00},
        {W, 0x08, 0x30, 0x02},
        {R, 0x08, 0xE0, 0xFF},
        {W, 0x08, 0xE0, 0xF7},
        {R, 0x08, 0xE1, 0x00},
        {W, 0x08, 0xE1, 0x08}}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh board, because the expected reads are the defaults. Pins 10 and 3
    // share device 0x08, so without it pin 3 would read 0x80 from register 0x30 instead of 0x00.
    SetUp();
    vexa::OemLib::ConfigSioGpio(c.pin, c.inOut, c.level);
    EXPECT_TRUE(Transactions(log(), "superio", c.traffic)) << "pin " << int{c.pin};
    EXPECT_TRUE(HasTrace("OemLib::ConfigSioGpio, Pin = " + std::to_string(c.pin) +
                         ", InOut = " + std::to_string(c.inOut) +
                         ", Level = " + std::to_string(c.level) + ".\r\n"));
    EXPECT_EQ(sio_->PinIsOutput(c.pin), c.inOut == 0);
    // Only an output has its level written, so an input has none to check here.
    if (c.inOut == 0) {
      EXPECT_TRUE(sio_->PinLevel(c.pin));
    }
    // Read and write are separate sequences, each complete.
    EXPECT_EQ(sio_->Violations(), 0u);
    EXPECT_FALSE(sio_->Unlocked());
  }
}

TEST_F(SioAccess, PinsOutsideTheTableAreRefusedWithoutPortTraffic) {
  // 18, 8 and 98 have a units digit of 8, past bit 7; 100 and 255 give groups 10 and 25, past
  // group 9.
  for (uint8_t pin : {uint8_t{18}, uint8_t{100}, uint8_t{255}, uint8_t{8}, uint8_t{98}}) {
    SetUp();
    vexa::OemLib::ConfigSioGpio(pin, 0, 1);
    EXPECT_FALSE(vexa::OemLib::ReadSioGpioLevel(pin));
    EXPECT_TRUE(Ports().empty()) << "pin " << int{pin};
    // The entry line is traced before the pin is checked, so a refused call leaves two lines, its
    // own and the refusal.
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "OemLib::ConfigSioGpio, Pin = " + std::to_string(pin) +
                                ", InOut = 0, Level = 1.\r\n",
                            "Pin Number over 7 or Pin Group over 9.\r\n",
                            "OemLib::ReadSioGpioLevel, Pin = " + std::to_string(pin) + ".\r\n",
                            "Pin Number over 7 or Pin Group over 9.\r\n"}));
  }
}

TEST_F(SioAccess, PinLevelReadsOnlyTheDataRegister) {
  // Pin 45 is group 4, bit 5, hence the value 0x20. Pin 44 reads the same register but tests bit
  // 4, which is clear. Each call costs one register read, with no activation or direction access.
  sio_->SetPinInput(45, true);
  EXPECT_TRUE(vexa::OemLib::ReadSioGpioLevel(45));
  EXPECT_FALSE(vexa::OemLib::ReadSioGpioLevel(44));
  EXPECT_TRUE(Transactions(log(), "superio", {{R, 0x09, 0xF1, 0x20}, {R, 0x09, 0xF1, 0x20}}));
  uint8_t device = 0, data = 0;
  ASSERT_TRUE(vexa::SioGpioLookup(4, &device, &data));
  EXPECT_EQ(device, 0x09);
  EXPECT_EQ(data, 0xF1);
  // The 0x55 markers show that a failed lookup leaves both outputs untouched.
  device = data = 0x55;
  EXPECT_FALSE(vexa::SioGpioLookup(10, &device, &data));
  EXPECT_EQ(device, 0x55);
  EXPECT_EQ(data, 0x55);
}

TEST_F(SioAccess, HardwareMonitorReselectsTheBankAndKeepsTheHighNibble) {
  constexpr uint32_t BR = SuperIo::kBankRead, BW = SuperIo::kBankWrite;
  sio_->SetBankSelect(0xA5);
  vexa::HwmWriteReg(0x0C, 0x2F, 50);
  // Only the low nibble takes the bank: 0xA5 with bank 0x0C becomes 0xAC.
  EXPECT_EQ(sio_->BankSelect(), 0xAC);
  EXPECT_EQ(sio_->HwmReg(0x0C, 0x2F), 50);
  sio_->SetHwmReg(0x0B, 0x00, 0x41);
  EXPECT_EQ(vexa::HwmReadReg(0x0B, 0x00), 0x41);
  EXPECT_EQ(vexa::HwmReadReg(0x0B, 0x00), 0x41);
  EXPECT_EQ(sio_->BankSelect(), 0xAB);
  // Accesses to bank register 0x4E are recorded under the bank in force before the change, so the
  // first pair shows 0x05. The second read of bank 0x0B selects it again although it is already
  // current: the library does not rely on an earlier selection.
  EXPECT_TRUE(Transactions(log(), "hwm",
                           {{BR, 0x05, 0x4E, 0xA5},
                            {BW, 0x05, 0x4E, 0xAC},
                            {W, 0x0C, 0x2F, 50},
                            {BR, 0x0C, 0x4E, 0xAC},
                            {BW, 0x0C, 0x4E, 0xAB},
                            {R, 0x0B, 0x00, 0x41},
                            {BR, 0x0B, 0x4E, 0xAB},
                            {BW, 0x0B, 0x4E, 0xAB},
                            {R, 0x0B, 0x00, 0x41}}));
}

class PadAccess : public SioAccess {
 protected:
  // Looked up on every call, so it stays right after SetUp() has replaced the board.
  vexasim::PchGpio& pads() { return *board().Find<vexasim::PchGpio>(); }
  // The numbers carry no leading zeros, so pad 0x0001FF00 is traced as 0x1FF00.
  static std::string AddressTrace(uint32_t pad, uint32_t pid, uint32_t offset) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "PchGpioPadToMmioAddress, GpioPad = 0x%X, Pid = 0x%X, Offset = 0x%X.\r\n", pad,
                  pid, offset);
    return text;
  }
};

TEST_F(PadAccess, PadAddressFromItsGroupRow) {
  struct Case {
    uint32_t pad, pid, offset;
  };
  // The third byte of a pad is its group and the lowest its index: 0x08050010 is group 5, pad
  // 0x10, at 0xE06D0800. The last row shows that a different top byte and a nonzero second-lowest
  // byte are accepted.
  const Case cases[] = {
      {0x08000000, 0x6E, 0x700}, {0x08040007, 0x6E, 0xCE0}, {0x08050010, 0x6D, 0x800},
      {0x080B000D, 0x6B, 0x960}, {0x080C0053, 0x6B, 0xF40}, {0x080E0007, 0x6A, 0x7F0},
      {0x08110015, 0x69, 0x850}, {0x08130000, 0x69, 0x920}, {0x0001FF00, 0x6E, 0x890},
  };
  for (const Case& c : cases) {
    board().ClearDebug();
    EXPECT_EQ(vexa::PchGpioPadToMmioAddress(c.pad), 0xE0000000u | c.pid << 16 | c.offset);
    EXPECT_EQ(traces(), std::vector<std::string>{AddressTrace(c.pad, c.pid, c.offset)});
  }
}

TEST_F(PadAccess, PadsOutsideTheTableReachNothing) {
  // Group 20 and beyond has no row; an index at the group's pad count is past its pads.
  for (uint32_t pad : {0x08140000u, 0x08FF0001u, 0x08000019u, 0x08040008u, 0x080C0054u}) {
    SetUp();
    EXPECT_EQ(vexa::PchGpioPadToMmioAddress(pad), 0u);
    vexa::PchGpioSetInput(pad);
    vexa::PchGpioSetOutput(pad, 1);
    EXPECT_EQ(vexa::PchGpioGetInput(pad), 0);
    EXPECT_EQ(vexa::PchGpioGetMode(pad), 0);
    EXPECT_EQ(log().Count(AccessKind::kMap), 0u) << std::hex << pad;
    // A refused pad is not traced either; the address line appears only for a pad that has a row.
    EXPECT_TRUE(traces().empty());
  }
}

TEST_F(PadAccess, ModeOfEveryDw0Class) {
  struct Case {
    uint32_t dw0;
    uint8_t mode;
  };
  // Bits 8 and 9 choose the class. Bit 0 counts only when bit 9 alone is set, turning 0x10 into
  // 0x11; bit 1 and the top byte do not change the result.
  const Case cases[] = {
      {0x44000100, 0x01}, {0x44000103, 0x01}, {0x44000200, 0x10}, {0x44000202, 0x10},
      {0x44000201, 0x11}, {0x00000201, 0x11}, {0x44000300, 0x03}, {0x44000301, 0x03},
      {0x00000000, 0x00}, {0x44000001, 0x00},
  };
  constexpr uint32_t kPad = 0x08070011;
  for (const Case& c : cases) {
    pads().SetDw0(kPad, c.dw0);
    EXPECT_EQ(vexa::PchGpioGetMode(kPad), c.mode) << std::hex << c.dw0;
  }
}

TEST_F(PadAccess, DirectionAndLevelChanges) {
  constexpr uint32_t kPad = 0x080B0009;
  // The address comes from the model, so the expected traffic does not depend on the library's own
  // calculation.
  const uint64_t dw0 = vexasim::PchGpio::Dw0Address(kPad);
  constexpr uint32_t PW = vexasim::PchGpio::kWrite;
  pads().SetWire(kPad, true);
  EXPECT_EQ(vexa::PchGpioGetInput(kPad), 1);
  vexa::PchGpioSetOutput(kPad, 2);           // any nonzero level drives 1
  EXPECT_EQ(pads().Dw0(kPad), 0x44000203u);  // RX off keeps the last RX state
  // The pad is already an output, so this call adds a single write record, the one that clears the
  // level bit.
  vexa::PchGpioSetOutput(kPad, 0);
  vexa::PchGpioSetInput(kPad);
  EXPECT_EQ(pads().Dw0(kPad), 0x44000102u);  // RX on again: the wire is high
  // The direction goes before the level; each write is its own mapping.
  EXPECT_TRUE(Transactions(log(), "pch-gpio",
                           {{PW, dw0, kPad, 0x44000202},
                            {PW, dw0, kPad, 0x44000203},
                            {PW, dw0, kPad, 0x44000202},
                            {PW, dw0, kPad, 0x44000102}}));
  // Every mapping made for an access must have been released.
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
}

TEST_F(PadAccess, UnmappablePadPageReadsZeroAndWritesNothing) {
  constexpr uint32_t kPad = 0x08050010;  // port 0x6D
  // This value would read as mode 0x11, so the 0 below can only come from the failed mapping.
  pads().SetDw0(kPad, 0x44000201);
  // The page is 0xE0000000 with port 0x6D in bits 16 to 23; the pad's offset 0x800 falls inside
  // it.
  pads().DeviceFaults().Set("unmappable_pages", {0xE06D0000});
  EXPECT_EQ(vexa::PchGpioGetMode(kPad), 0);
  EXPECT_EQ(vexa::PchGpioGetInput(kPad), 0);
  vexa::PchGpioSetOutput(kPad, 0);
  vexa::PchGpioSetInput(kPad);
  EXPECT_EQ(pads().Dw0(kPad), 0x44000201u);
  EXPECT_TRUE(log().Decoded("pch-gpio").empty());
  EXPECT_EQ(log().Count(AccessKind::kMap), 0u);
  // Each read-modify-write stops at its read: two for the output, one for the input.
  EXPECT_EQ(log().Count(AccessKind::kMapFailed), 5u);
  // Pads on other ports are unaffected.
  EXPECT_EQ(vexa::PchGpioGetMode(0x080B000D), 0x01);
}

}  // namespace
}  // namespace vexatest::superio_access
