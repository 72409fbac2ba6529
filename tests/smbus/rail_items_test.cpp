// Group 0x03: the board rails outside the processor.
#include <gtest/gtest.h>

#include "devices/pch_gpio.h"
#include "item_status.h"
#include "smbus_item_fixture.h"

namespace vexatest::rail_items {
namespace {

constexpr uint32_t kCoreVoltage = 0x03020027;
constexpr uint32_t kGfxVoltage = 0x03020061;
constexpr uint32_t kInputVoltage = 0x03020034;
constexpr uint32_t kPchPrimary18 = 0x03020039;

// Bit 0 of the flags stores the value in its OCMR field, bit 1 sends it to the device.
constexpr uint32_t kStoreAndApply = 3;
constexpr uint32_t kApply = 2;

using Rails = SmbusItemTest;

struct TrimCase {
  uint32_t id;
  uint8_t device;  // 7-bit
  uint8_t reg;
  // OCMR offset of the two-byte field that keeps the value. It holds value + 1, so an untouched 0
  // differs from a stored index 0.
  uint32_t field;
  int32_t value;
  // Expected register byte: bit 7 is the sign, bits 6 to 0 the distance from the zero index. With
  // the zero at 11, 10 gives 0x81 and 100 gives 89 = 0x59.
  uint8_t byte;
};

// Sign-magnitude step counts from each rail's zero index (its default).
constexpr TrimCase kTrimCases[] = {
    {0x03020019, 0x10, 3, 0x191, 11, 0x00}, {0x03020019, 0x10, 3, 0x191, 10, 0x81},
    {0x03020019, 0x10, 3, 0x191, 12, 0x01}, {0x03020019, 0x10, 3, 0x191, 100, 0x59},
    {0x03020035, 0x15, 1, 0x187, 0, 0x9E},  {0x03020035, 0x15, 1, 0x187, 80, 0x32},
    {0x03020036, 0x10, 2, 0x189, 0, 0x99},  {0x03020036, 0x10, 2, 0x189, 100, 0x4B},
    {0x03020037, 0x15, 2, 0x208, 0, 0x8C},  {0x03020037, 0x15, 2, 0x208, 30, 0x12},
    {0x03020038, 0x15, 3, 0x206, 24, 0x81}, {0x03020038, 0x15, 3, 0x206, 80, 0x37},
};

TEST_F(Rails, TrimmedRailsEncodeStepsFromTheirZeroIndex) {
  Load();
  for (const TrimCase& c : kTrimCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " value " << std::dec << c.value);
    log().Clear();
    EXPECT_EQ(Set(c.id, c.value, kStoreAndApply).status, kStatusDone);
    EXPECT_TRUE(Transactions(log(), "smbus", {{kSmbusWriteByte, c.device, c.reg, c.byte}}));
    EXPECT_EQ(PeekOcmr(c.field, 2), static_cast<uint32_t>(c.value + 1));
    const auto got = Get(c.id);
    EXPECT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.value, c.value);
  }
}

TEST_F(Rails, TrimmedRailStoresAndAppliesOnlyWhenAsked) {
  Load();
  // The store bit alone: the OCMR field changes and the bus stays silent.
  EXPECT_EQ(Set(0x03020036, 30, 1).status, kStatusDone);
  EXPECT_EQ(SmbusTransactions(), 0u);
  EXPECT_EQ(PeekOcmr(0x189, 2), 31u);
  EXPECT_EQ(Set(0x03020036, 20, kApply).status, kStatusDone);
  EXPECT_TRUE(Transactions(log(), "smbus", {{kSmbusWriteByte, 0x10, 2, 0x85}}));
  EXPECT_EQ(PeekOcmr(0x189, 2), 31u);
  EXPECT_TRUE(HasTrace("C_MISC_VOLTAGE::SetItem nVolIndex = 85\r\n"));
}

// Counts the debug lines written when the device takes a byte.
class TraceCountAtWrite : public vexasim::SmbusTarget {
 public:
  explicit TraceCountAtWrite(const vexasim::Board& board) : board_(board) {}
  bool ReadByte(uint8_t, uint8_t* value) override {
    *value = 0;
    return true;
  }
  bool WriteByte(uint8_t, uint8_t) override {
    at_write = board_.DebugLines().size();
    return true;
  }
  bool ReadWord(uint8_t, uint16_t* value) override {
    *value = 0;
    return true;
  }
  bool WriteWord(uint8_t, uint16_t) override { return true; }
  size_t at_write = 0;

 private:
  const vexasim::Board& board_;
};

TEST_F(Rails, TrimmedRailTracesTheByteAfterWritingIt) {
  Load();
  TraceCountAtWrite probe(board());
  auto& controller = *board().Find<vexasim::SmbusController>();
  controller.Attach(0x10, &probe);
  board().ClearDebug();
  EXPECT_EQ(Set(0x03020036, 20, kApply).status, kStatusDone);
  // The probe lives on this function's stack, so the controller must stop pointing to it before
  // the test ends.
  controller.Attach(0x10, &rail(0x10));
  EXPECT_EQ(traces(), (std::vector<std::string>{"C_MISC_VOLTAGE::SetItem Start...\r\n",
                                                "C_MISC_VOLTAGE::SetItem nVolIndex = 85\r\n"}));
  // One line, the start trace, was out when the byte arrived, so the index trace came after the
  // write.
  EXPECT_EQ(probe.at_write, 1u);
}

TEST_F(Rails, TrimmedRailRefusesMoreThan127StepsEitherWay) {
  Load();
  // 0x80 steps do not fit the seven magnitude bits. The two extreme values check that the distance
  // from 11 does not wrap around and land back in range.
  for (int32_t value : {11 + 0x80, 11 - 0x80, 0x7FFFFFFF, -0x7FFFFFFF - 1}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Set(0x03020019, value, kStoreAndApply).status, kStatusFailed);
  }
  // Even with both flag bits set, a refused value touches neither the device nor the OCMR field.
  EXPECT_EQ(SmbusTransactions(), 0u);
  EXPECT_EQ(PeekOcmr(0x191, 2), 0u);
  // 127 steps still fit.
  EXPECT_EQ(Set(0x03020019, 11 + 0x7F, kApply).status, kStatusDone);
  EXPECT_EQ(rail(0x10).Reg(3), 0x7F);
}

// A failed transaction answers 0; the traces after it still come, with 0 for
// what could not be read.
TEST_F(Rails, RailThatDoesNotAnswerReportsFailure) {
  Load();
  rail(0x15).DeviceFaults().Set("absent", true);
  board().ClearDebug();
  EXPECT_EQ(Get(0x03020037).status, kStatusFailed);
  EXPECT_TRUE(HasTrace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x0\r\n"));
  EXPECT_EQ(Set(0x03020037, 12, kApply).status, kStatusFailed);
  EXPECT_TRUE(HasTrace("C_MISC_VOLTAGE::SetItem nVolIndex = 0\r\n"));
  mps().DeviceFaults().Set("absent", true);
  board().ClearDebug();
  EXPECT_EQ(Get(kInputVoltage).status, kStatusFailed);
  EXPECT_EQ(traces(), (std::vector<std::string>{
                          "MPS2940 VCCIN GetItem ModeValue  : 0x0\r\n",
                          "MPS2940 VCCIN GetItem bOverflow  : 0x7C ManualDef  : 0x83\r\n",
                          "MPS2940 VCCIN VOLTAGE::GetItem dOutValue VCCIN: 0x0\r\n",
                      }));
  // The trace shows 131 + 30 = 0xA1 because it is worked out from the requested value, even though
  // the call fails.
  EXPECT_EQ(Set(kInputVoltage, 30, kApply).status, kStatusFailed);
  EXPECT_TRUE(HasTrace("bVccinData  : 0xA1\r\n"));
  vr().DeviceFaults().Set("absent", true);
  board().ClearDebug();
  EXPECT_EQ(Get(kCoreVoltage).status, kStatusFailed);
  // ModeValue1 is still 0x50 because the mode was read at load, before the device went away; Data
  // is what the failed read left.
  EXPECT_TRUE(HasTrace(
      "C_VRM_RAIL_VOLTAGE::GetItem Id = 0x3020027, ModeValue1 = 0x50, Data = 0x0, value = 0\r\n"));
  EXPECT_EQ(Set(kCoreVoltage, 100, kApply).status, kStatusFailed);
}

// Without an SMBus controller every read fails: the mode bytes are 0, not the
// low byte of the failure code.
TEST_F(Rails, ModeBytesWithoutAControllerAreZero) {
  UseVariant({{"smbus", {{"present", false}}}});
  LoadProvider();
  EXPECT_TRUE(HasTrace("C_VRM_RAIL_VOLTAGE Mode Reg 0x1D = 0x0, Mode Reg 0x1E = 0x0\r\n"));
  EXPECT_TRUE(HasTrace("C_VRM_RAIL_VOLTAGE Mode Reg 0x39 = 0x0, Mode Reg 0x3A = 0x0\r\n"));
  board().ClearDebug();
  EXPECT_EQ(Get(kCoreVoltage).status, kStatusFailed);
  EXPECT_TRUE(HasTrace(
      "C_VRM_RAIL_VOLTAGE::GetItem Id = 0x3020027, ModeValue1 = 0x0, Data = 0x0, value = 0\r\n"));
}

TEST_F(Rails, VidModeDescriptorAndReading) {
  Load();
  for (uint32_t id : {kCoreVoltage, kGfxVoltage}) {
    const ItemInfo info = Info(id);
    EXPECT_EQ(info.minimum, 600u);
    EXPECT_EQ(info.step, 5);
    EXPECT_EQ(info.count, 221);
    EXPECT_EQ(info.defaultValue, 0);
    EXPECT_EQ(info.flags, 0x08000000u);
  }
  // VID 0xBF is 1.20 V: index 120.
  EXPECT_EQ(Get(kCoreVoltage).value, 120);
  // The index is the VID minus 71: 0xBF = 191 gives 120 for the core rail, 0xAD = 173 gives 102
  // here.
  EXPECT_EQ(Get(kGfxVoltage).value, 0xAD - 71);
}

// The core rail's VID path without an excess: bit 4 of register 0x1D set,
// bit 5 of 0x1E cleared, then the VID; `mode1` and `mode2` are what the two
// mode registers read.
std::vector<Transaction> CoreVidSequence(uint8_t mode1, uint8_t mode2, uint8_t vid) {
  // The writes are listed even where the bit already has the right value, since the rail writes
  // each mode byte back regardless: 0x50 | 0x10 stays 0x50.
  return {{kSmbusReadByte, kVr, 0x1D, mode1},
          {kSmbusWriteByte, kVr, 0x1D, static_cast<uint8_t>(mode1 | 0x10)},
          {kSmbusReadByte, kVr, 0x1E, mode2},
          {kSmbusWriteByte, kVr, 0x1E, static_cast<uint8_t>(mode2 & ~0x20)},
          {kSmbusWriteByte, kVr, 0x14, vid}};
}

TEST_F(Rails, VidBeyond255OverflowsIntoTheOffsetRegisters) {
  Load();
  ASSERT_EQ(Set(kCoreVoltage, 200, kApply).status, kStatusDone);
  // 200 + 71 = 271 does not fit a byte, so the VID register takes 255 and the four offset
  // registers 16 each. Bit 5 of 0x1E is cleared first and set again once the offsets are written,
  // and the VID comes last.
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadByte, kVr, 0x1D, 0x50},
                            {kSmbusWriteByte, kVr, 0x1D, 0x50},
                            {kSmbusReadByte, kVr, 0x1E, 0x00},
                            {kSmbusWriteByte, kVr, 0x1E, 0x00},
                            {kSmbusWriteByte, kVr, 0x07, 16},
                            {kSmbusWriteByte, kVr, 0x08, 16},
                            {kSmbusWriteByte, kVr, 0x09, 16},
                            {kSmbusWriteByte, kVr, 0x0A, 16},
                            {kSmbusReadByte, kVr, 0x1E, 0x00},
                            {kSmbusWriteByte, kVr, 0x1E, 0x20},
                            {kSmbusWriteByte, kVr, 0x14, 0xFF}}));
  // The cached mode follows the set: the excess is read back.
  EXPECT_EQ(Get(kCoreVoltage).value, 200);
  log().Clear();
  ASSERT_EQ(Set(kCoreVoltage, 100, kApply).status, kStatusDone);
  // The offset registers still hold 16 here, but with bit 5 of 0x1E clear they no longer count, so
  // the read below gives 100.
  EXPECT_TRUE(Transactions(log(), "smbus", CoreVidSequence(0x50, 0x20, 171)));
  EXPECT_EQ(Get(kCoreVoltage).value, 100);
  // The graphics rail has two offset registers.
  log().Clear();
  ASSERT_EQ(Set(kGfxVoltage, 185, kApply).status, kStatusDone);
  EXPECT_EQ(vr().Reg(0x2B), 1);
  EXPECT_EQ(vr().Reg(0x2C), 1);
  EXPECT_EQ(vr().Reg(0x32), 0xFF);
  EXPECT_EQ(vr().Reg(0x3A), 0x20);
  EXPECT_EQ(Get(kGfxVoltage).value, 185);
}

// The mode read at load stays in force: a VID-mode rail whose regulator later
// reports offset mode still takes the VID path, every time.
TEST_F(Rails, ModeReadAtLoadStaysInForce) {
  Load();
  // The load read 0x50; 0x10 is the value that makes the core rail load in offset mode, as
  // OffsetModeRails uses it.
  vr().SetReg(0x1D, 0x10);
  // The second round fails if the first set replaced the cached mode with the one just read.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    log().Clear();
    ASSERT_EQ(Set(kCoreVoltage, 100, kApply).status, kStatusDone);
    EXPECT_TRUE(Transactions(log(), "smbus", CoreVidSequence(0x10, 0x00, 171)));
  }
  EXPECT_EQ(Info(kCoreVoltage).minimum, 600u);
  EXPECT_EQ(Get(kCoreVoltage).value, 100);
}

// The limits follow from VID = value + 71 and a one-byte excess: -71 gives 0, and 439 gives 510 =
// 255 + 255. They are wider than the 221 choices of the descriptor, which the set does not
// enforce.
TEST_F(Rails, VidThatDoesNotFitIsRefused) {
  Load();
  // VID below 0, and an excess of 256 over the VID register.
  for (int32_t value : {-72, 440, 0x7FFFFFFF, -0x7FFFFFFF - 1}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Set(kCoreVoltage, value, kApply).status, kStatusFailed);
  }
  EXPECT_EQ(SmbusTransactions(), 0u);
  EXPECT_EQ(Set(kCoreVoltage, -71, kApply).status, kStatusDone);
  EXPECT_EQ(vr().Reg(0x14), 0);
  EXPECT_EQ(Set(kCoreVoltage, 439, kApply).status, kStatusDone);
  EXPECT_EQ(vr().Reg(0x07), 0xFF);
}

TEST_F(Rails, VrmRailAppliesOnlyWithTheApplyBit) {
  Load();
  EXPECT_EQ(Set(kCoreVoltage, 150, 1).status, kStatusDone);
  EXPECT_EQ(SmbusTransactions(), 0u);
  // Unlike on the trimmed rails, the store bit alone succeeds and still leaves this OCMR byte at
  // 0.
  EXPECT_EQ(PeekOcmr(0x14D, 1), 0u);
}

TEST_F(Rails, FailedModeReadWritesNothing) {
  Load();
  vr().DeviceFaults().Set("nack_reads", nlohmann::json::array({0x1D}));
  EXPECT_EQ(Set(kCoreVoltage, 150, kApply).status, kStatusFailed);
  // The sequence ends at its first failed read, before a mode byte, an offset or the VID is
  // written.
  EXPECT_TRUE(Transactions(log(), "smbus", {{kSmbusReadByte | kSmbusNotDone, kVr, 0x1D, 0}}));
  EXPECT_EQ(vr().Reg(0x14), 0xBF);
}

class OffsetModeRails : public Rails {
 protected:
  // The variant has to be in place before Load(), because the mode is fixed at load. Loading is
  // done here, so the tests of this class start with both rails already in offset mode.
  void SetUp() override {
    Rails::SetUp();
    UseVariant({{"vr_controller", {{"registers", {{"0x1D", "0x10"}, {"0x39", "0x00"}}}}}});
    Load();
  }
};

TEST_F(OffsetModeRails, DescriptorCentresOnIndex127) {
  for (uint32_t id : {kCoreVoltage, kGfxVoltage}) {
    const ItemInfo info = Info(id);
    // In 24 bits this is -635, or -127 steps of 5, so index 127 is offset 0 and the 255 choices
    // run from -127 to 127.
    EXPECT_EQ(info.minimum, 0xFFFD85u);
    EXPECT_EQ(info.step, 5);
    EXPECT_EQ(info.count, 255);
    EXPECT_EQ(info.defaultValue, 127);
  }
}

TEST_F(OffsetModeRails, OffsetIsWrittenToEveryOffsetRegister) {
  ASSERT_EQ(Set(kCoreVoltage, 0, kApply).status, kStatusDone);
  // The reverse of the VID path: bit 4 of 0x1D is cleared and bit 5 of 0x1E set before the offsets
  // are written. Index 0 is -127 steps, 0x81 in two's complement.
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadByte, kVr, 0x1D, 0x10},
                            {kSmbusWriteByte, kVr, 0x1D, 0x00},
                            {kSmbusReadByte, kVr, 0x1E, 0x00},
                            {kSmbusWriteByte, kVr, 0x1E, 0x20},
                            {kSmbusWriteByte, kVr, 0x07, 0x81},
                            {kSmbusWriteByte, kVr, 0x08, 0x81},
                            {kSmbusWriteByte, kVr, 0x09, 0x81},
                            {kSmbusWriteByte, kVr, 0x0A, 0x81}}));
  ASSERT_EQ(Set(kGfxVoltage, 127, kApply).status, kStatusDone);
  EXPECT_EQ(vr().Reg(0x2B), 0);
  EXPECT_EQ(vr().Reg(0x2C), 0);
  EXPECT_EQ(Set(kGfxVoltage, 127 + 128, kApply).status, kStatusFailed);
}

TEST_F(OffsetModeRails, OffsetByteReadsAsSignedSteps) {
  struct Reading {
    uint8_t byte;
    int32_t value;
  };
  for (const Reading& r : {Reading{0x00, 127}, Reading{0x05, 132}, Reading{0x7F, 254},
                           Reading{0x81, 0}, Reading{0xFF, 126}, Reading{0x80, 127}}) {
    // Setting 0x07 alone is enough, since the reading comes from the first offset register. 0x80
    // is -128 and would fall at index -1; it is read as 127, no offset.
    vr().SetReg(0x07, r.byte);
    EXPECT_EQ(Get(kCoreVoltage).value, r.value) << std::hex << int{r.byte};
  }
}

struct MpsReading {
  // Register 0xE4. In these rows bit 0 has to be set for a reading other than 0; bit 15 then picks
  // between VCCIN and the offset.
  uint16_t mode;
  uint8_t vccin;
  uint8_t offset;
  // With bit 15 set the index is VCCIN - 131, so 161 gives 30. With it clear the index is 124 plus
  // the offset, so 5 gives 129; an offset of 0x80 is not added that way and reads as 30.
  int32_t value;
};

// Manual VCCIN, offset operation, and neither.
constexpr MpsReading kMpsReadings[] = {
    {0x8001, 161, 0x05, 30}, {0x8001, 131, 0x00, 0}, {0x0001, 161, 0x05, 129},
    {0x0001, 161, 0x80, 30}, {0x0000, 161, 0x05, 0}, {0x8000, 161, 0x05, 0},
};

TEST_F(Rails, InputVoltageReadsByMode) {
  Load();
  for (const MpsReading& r : kMpsReadings) {
    SCOPED_TRACE(testing::Message() << std::hex << r.mode << " " << int{r.vccin});
    mps().SetReg(0xE4, r.mode);
    mps().SetReg(0x21, r.vccin);
    mps().SetReg(0x23, r.offset);
    const auto got = Get(kInputVoltage);
    EXPECT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.value, r.value);
  }
}

TEST_F(Rails, InputVoltageWordSequenceKeepsTheHighBytes) {
  // The non-zero high bytes show whether the word writes keep what they read.
  UseVariant(
      {{"mps2940", {{"registers", {{"0x23", "0x1205"}, {"0x21", "0x3400"}, {"0xE4", "0x0001"}}}}}});
  Load();
  ASSERT_EQ(Set(kInputVoltage, 30, kApply).status, kStatusDone);
  // Up to index 124 the voltage fits VCCIN: the offset's low byte is cleared, 131 + 30 = 0xA1 is
  // written, and bit 15 of 0xE4 is set last.
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadWord, kMps, 0x23, 0x1205},
                            {kSmbusWriteWord, kMps, 0x23, 0x1200},
                            {kSmbusReadWord, kMps, 0x21, 0x3400},
                            {kSmbusWriteWord, kMps, 0x21, 0x34A1},
                            {kSmbusReadWord, kMps, 0xE4, 0x0001},
                            {kSmbusWriteWord, kMps, 0xE4, 0x8001}}));
  EXPECT_TRUE(HasTrace("bVccinData  : 0xA1\r\n"));
  EXPECT_EQ(Get(kInputVoltage).value, 30);
  log().Clear();
  ASSERT_EQ(Set(kInputVoltage, 130, kApply).status, kStatusDone);
  // 130 is 6 past 124, so VCCIN stops at 255, the offset takes 6 and bit 15 is cleared.
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{kSmbusReadWord, kMps, 0x23, 0x1200},
                            {kSmbusWriteWord, kMps, 0x23, 0x1206},
                            {kSmbusReadWord, kMps, 0x21, 0x34A1},
                            {kSmbusWriteWord, kMps, 0x21, 0x34FF},
                            {kSmbusReadWord, kMps, 0xE4, 0x8001},
                            {kSmbusWriteWord, kMps, 0xE4, 0x0001}}));
  EXPECT_TRUE(HasTrace("bVccinoffsetData  : 0x6\r\n"));
  EXPECT_EQ(Get(kInputVoltage).value, 130);
}

TEST_F(Rails, InputVoltageRefusesOffsetsPastTheLowByte) {
  Load();
  // 380 needs an offset of 256, one past the low byte. Negative indexes are refused here, while
  // the core rail in VID mode accepts them down to -71.
  for (int32_t value : {124 + 256, -1, -0x7FFFFFFF - 1}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Set(kInputVoltage, value, kApply).status, kStatusFailed);
  }
  EXPECT_EQ(SmbusTransactions(), 0u);
  EXPECT_EQ(Set(kInputVoltage, 124 + 255, kApply).status, kStatusDone);
  EXPECT_EQ(mps().Reg(0x23), 0x00FF);
}

TEST_F(Rails, InputVoltageWritesNothingAfterAFailedRead) {
  Load();
  mps().DeviceFaults().Set("nack_reads", nlohmann::json::array({0x23}));
  EXPECT_EQ(Set(kInputVoltage, 40, kApply).status, kStatusFailed);
  EXPECT_TRUE(Transactions(log(), "smbus", {{kSmbusReadWord | kSmbusNotDone, kMps, 0x23, 0}}));
  EXPECT_EQ(mps().Reg(0x21), 0x00A1);
}

TEST_F(Rails, ChipsetRailDrivesItsTwoPads) {
  constexpr uint32_t kPad0 = 0x08110015;
  constexpr uint32_t kPad1 = 0x080E0007;
  Load();
  auto& gpio = *board().Find<vexasim::PchGpio>();
  // Bit 8 disables the pad's output and bit 9 its input, so a driven pad has bit 8 clear and bit 9
  // set; bit 0 is the output level.
  const auto driven_high = [&](uint32_t pad) {
    const uint32_t dw0 = gpio.Dw0(pad);
    return (dw0 & 0x100) == 0 && (dw0 & 0x200) != 0 && (dw0 & 1) != 0;
  };
  const auto input = [&](uint32_t pad) {
    const uint32_t dw0 = gpio.Dw0(pad);
    return (dw0 & 0x100) != 0 && (dw0 & 0x200) == 0;
  };
  // Bit 0 of the value belongs to the first pad and bit 1 to the second, so 2 drives just kPad1.
  // This order switches each pad on and off again.
  for (int32_t value : {2, 1, 3, 0}) {
    SCOPED_TRACE(value);
    log().Clear();
    ASSERT_EQ(Set(kPchPrimary18, value, kStoreAndApply).status, kStatusDone);
    EXPECT_EQ(PeekOcmr(0x20A, 2), static_cast<uint32_t>(value + 1));
    EXPECT_EQ(driven_high(kPad0), (value & 1) != 0);
    EXPECT_EQ(input(kPad0), (value & 1) == 0);
    EXPECT_EQ(driven_high(kPad1), (value & 2) != 0);
    EXPECT_EQ(input(kPad1), (value & 2) == 0);
    // The first pad is set before the second.
    const auto writes = log().Decoded("pch-gpio");
    ASSERT_FALSE(writes.empty());
    bool second_seen = false;
    for (const auto& w : writes) {
      EXPECT_FALSE(second_seen && w.extra == kPad0);
      second_seen = second_seen || w.extra == kPad1;
    }
    EXPECT_EQ(Get(kPchPrimary18).value, value);
  }
  EXPECT_EQ(SmbusTransactions(), 0u);
}

// A pad page that cannot be mapped is a failed call, not a reading of 0 or a
// setting that took.
TEST_F(Rails, ChipsetRailReportsPadsItCannotReach) {
  constexpr uint32_t kPad1 = 0x080E0007;
  Load();
  ASSERT_EQ(Set(kPchPrimary18, 2, kApply).status, kStatusDone);
  auto& gpio = *board().Find<vexasim::PchGpio>();
  const uint32_t dw0 = gpio.Dw0(kPad1);
  gpio.DeviceFaults().Set("unmappable_pages",
                          nlohmann::json::array({vexasim::PchGpio::Dw0Address(kPad1) & ~0xFFFull}));
  EXPECT_EQ(Get(kPchPrimary18).status, kStatusFailed);
  // Value 0 would release the second pad, which 2 left driven high, so an unchanged Dw0 shows that
  // the write did not happen.
  EXPECT_EQ(Set(kPchPrimary18, 0, kApply).status, kStatusFailed);
  EXPECT_EQ(gpio.Dw0(kPad1), dw0);
}

TEST_F(Rails, GraphicsRailNeedsIntelIntegratedGraphics) {
  for (const nlohmann::json& patch : {nlohmann::json{{"graphics", {{"vendor_id", "0x1002"}}}},
                                      nlohmann::json{{"graphics", {{"present", false}}}}}) {
    UseVariant(patch);
    LoadProvider();
    EXPECT_FALSE(Registered(kGfxVoltage)) << patch.dump();
    EXPECT_TRUE(Registered(kCoreVoltage));
    // Unloads so that the next round registers from scratch under its own variant.
    UnloadProvider();
  }
}

}  // namespace
}  // namespace vexatest::rail_items
