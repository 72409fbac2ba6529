// The overclocking mailbox against the simulated processor.
#include "bus/mailbox.h"

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "devices/processor.h"
#include "expect_bus.h"

namespace vexatest::mailbox {
namespace {

using vexa::FivrConfig;
using vexa::OcCapabilities;
using vexa::VfSettings;
using vexasim::AccessKind;

// Checks the mailbox functions from three sides: what they return, what the simulated processor
// holds afterwards and which bus accesses the log recorded. The first two tests call the
// conversion and packing functions alone; the others use this fixture to plant state or faults in
// the processor, make a call and compare. A request answers twice: the return value tells whether
// the exchange worked, the completion code whether the processor accepted the command, so a zero
// return alone does not mean success.
class Mailbox : public BoardFixture {
 protected:
  vexasim::Processor& cpu() { return *board().Find<vexasim::Processor>(); }
  vexasim::Faults& faults() { return cpu().DeviceFaults(); }
  std::vector<vexasim::Access> MailboxMsrAccesses() {
    std::vector<vexasim::Access> out;
    for (const auto& a : log().Entries())
      if ((a.kind == AccessKind::kMsrRead || a.kind == AccessKind::kMsrWrite) && a.address == 0x150)
        out.push_back(a);
    return out;
  }
};

// One volt is 1024 mailbox units, rounded to the nearest: 1400 mV gives 1433.6, stored as 1434,
// which converts back to 1400.39 and so to 1400. Offsets use the same scale in 11-bit two's
// complement: -50 mV becomes -51 units, 0x7CD.
TEST(MailboxConversions, TargetAndOffsetKeepTheirFields) {
  struct Target {
    uint32_t mv;
    uint16_t units;
    uint16_t back_mv;
  };
  const Target kTargets[] = {
      {0, 0, 0},
      {1400, 1434, 1400},
      {250, 256, 250},
      {3999, 4095, 3999},
      // 4000 mV and above would wrap the 12-bit field to almost nothing.
      {4000, 4095, 3999},
      {4095, 4095, 3999},
      {60000, 4095, 3999},
  };
  for (const Target& t : kTargets) {
    // Preset to a value no row expects, so a conversion that stores nothing fails the comparison.
    uint16_t units = 0xBEEF;
    vexa::TargetVoltageConvert(t.mv, &units, vexa::kToMailboxUnits);
    EXPECT_EQ(units, t.units) << t.mv;
    uint16_t mv = 0xBEEF;
    vexa::TargetVoltageConvert(units, &mv, vexa::kToMillivolts);
    EXPECT_EQ(mv, t.back_mv) << t.mv;
  }
  struct Offset {
    int32_t mv;
    uint16_t field;  // the packed 11 bits
    int16_t back_mv;
  };
  const Offset kOffsets[] = {
      {0, 0, 0},
      {-999, 0x401, -999},
      {999, 0x3FF, 999},
      {-50, 0x7CD, -50},
      {50, 0x033, 50},
      {1, 0x001, 1},
      {-1, 0x7FF, -1},
      // +-1000 mV would land on the sign bit or on 0x400.
      {1000, 0x3FF, 999},
      {-1000, 0x401, -999},
      {30000, 0x3FF, 999},
  };
  for (const Offset& o : kOffsets) {
    int16_t units = 0x7EEF;
    vexa::OffsetVoltageConvert(o.mv, &units, vexa::kToMailboxUnits);
    // The field is 11 bits wide; whatever the conversion leaves above them is masked off before
    // comparing.
    EXPECT_EQ(static_cast<uint16_t>(units) & 0x7FF, o.field) << o.mv;
    int16_t mv = 0x7EEF;
    vexa::OffsetVoltageConvert(static_cast<uint16_t>(units) & 0x7FF, &mv, vexa::kToMillivolts);
    EXPECT_EQ(mv, o.back_mv) << o.mv;
  }
  // The most negative field the processor can report.
  int16_t mv = 0;
  // 0x400 is -1024 units, exactly -1000 mV. The conversion to units stops at 0x401, so this field
  // is tried in the reading direction alone.
  vexa::OffsetVoltageConvert(0x400, &mv, vexa::kToMillivolts);
  EXPECT_EQ(mv, -1000);
}

TEST(MailboxRequests, PackedAsTheProcessorReadsThem) {
  uint8_t request[8];
  OcCapabilities caps{0, 0, 0, 0, 2};
  vexa::BuildMailboxRequest(&caps, request, 0x01);
  EXPECT_EQ(request[4], 0x01);
  EXPECT_EQ(request[5], 2);
  VfSettings vf{0x2D, 1, 1400, -999, 3, 1};
  vexa::BuildMailboxRequest(&vf, request, 0x11);
  // The top byte is widened before its shift because the negative offset sets bit 31, which a
  // shift in plain int could not hold.
  const uint32_t data =
      request[0] | request[1] << 8 | request[2] << 16 | uint32_t{request[3]} << 24;
  // Ratio in bits 0-7, target in 8-19, target mode in bit 20, offset in 21-31.
  EXPECT_EQ(data, 0x2Du | 1434u << 8 | 1u << 20 | 0x401u << 21);
  EXPECT_EQ(request[4], 0x11);
  EXPECT_EQ(request[5], 1);
  EXPECT_EQ(request[6], 3);
  EXPECT_EQ(request[7], 0);
  FivrConfig fivr{1, 1};
  vexa::BuildMailboxRequest(&fivr, request, 0x15);
  EXPECT_EQ(request[0], 0x0C);
  EXPECT_EQ(request[4], 0x15);
  // The buffer still holds the 0x15 request on the first pass, so the zeros show that a command
  // without a record layout clears all eight bytes.
  for (uint8_t command : {0x00, 0x1A, 0x22, 0x23, 0x12, 0xFF}) {
    vexa::BuildMailboxRequest(&vf, request, command);
    for (uint8_t byte : request) EXPECT_EQ(byte, 0) << int{command};
  }
}

TEST_F(Mailbox, RequestIsTheMsrSequenceAndTakesTwelveMilliseconds) {
  // Raw register form of what the read must return: ratio 0x2D, and 1434 units for 1400 mV.
  cpu().SetVf(2, 0, 0x2D | 1434u << 8);
  log().Clear();
  const uint64_t t0 = board().Clock().NowMs();
  VfSettings vf{};
  vf.Domain = 2;
  uint32_t code = 0xEE;
  ASSERT_EQ(vexa::ReadVfSettings(&vf, &code), 0u);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(vf.MaxOcRatio, 0x2D);
  EXPECT_EQ(vf.VoltageTarget, 1400);
  EXPECT_GE(board().Clock().NowMs() - t0, 12u);
  // Idle check, request, idle check, two read-backs.
  const auto msr = MailboxMsrAccesses();
  ASSERT_EQ(msr.size(), 5u);
  EXPECT_EQ(msr[0].kind, AccessKind::kMsrRead);
  EXPECT_EQ(msr[1].kind, AccessKind::kMsrWrite);
  // Bit 63 starts the command, 0x02 is the domain and 0x10 the command; the low 32 data bits are
  // zero for a read.
  EXPECT_EQ(msr[1].value, 0x8000021000000000ull);
  EXPECT_EQ(msr[2].kind, AccessKind::kMsrRead);
  EXPECT_EQ(msr[3].kind, AccessKind::kMsrRead);
  EXPECT_EQ(msr[4].kind, AccessKind::kMsrRead);
  // The two read-backs must stay at least 10 ms apart; they are compared with each other, so this
  // gap is part of the sequence.
  EXPECT_GE(msr[4].time_ms - msr[3].time_ms, 10u);
  EXPECT_TRUE(Transactions(log(), "mailbox", {{0x10, 0x02, 0, 0}}));
}

TEST_F(Mailbox, BusyBeforeTheRequestWritesNothing) {
  faults().Set("busy_polls", -1);
  log().Clear();
  const uint64_t t0 = board().Clock().NowMs();
  uint32_t code = 0xEE;
  // With the processor busy for good, the first idle wait gives up after 1000 polls, at least a
  // second. The request is never written, so the code keeps its preset and the base clock stays at
  // 100000 kHz.
  EXPECT_EQ(vexa::MailboxSend(vexa::MailboxCommandWord(0x23), 120000, &code), 0x80000012u);
  EXPECT_EQ(code, 0xEEu);
  EXPECT_EQ(log().Of(AccessKind::kMsrWrite, 0x150).size(), 0u);
  EXPECT_EQ(log().Of(AccessKind::kMsrRead, 0x150).size(), 1000u);
  EXPECT_GE(board().Clock().NowMs() - t0, 1000u);
  EXPECT_EQ(cpu().BclkKhz(), 100000u);
}

TEST_F(Mailbox, BusyForAWhileThenDone) {
  // Five busy polls are far below the limit of 1000, so the call only takes longer and still
  // succeeds.
  faults().Set("busy_polls", 5);
  cpu().SetBclkKhz(102340);
  uint32_t data = 0;
  uint32_t code = 0xEE;
  ASSERT_EQ(vexa::MailboxReceive(vexa::MailboxCommandWord(0x22), &data, &code), 0u);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(data, 102340u);
}

TEST_F(Mailbox, StillBusyAfterTheRequestReportsWhatTheReadbacksHold) {
  // Busy through the whole second idle wait and both read-backs.
  faults().Set("busy_polls", 1002);
  faults().Set("completion_codes", {{"0x22", 0x09}});
  const uint64_t t0 = board().Clock().NowMs();
  uint32_t data = 0;
  uint32_t code = 0;
  // Running out of polls after the request is not an error in itself, unlike before it: the
  // read-backs still happen, they agree, and their completion code is handed on with a zero
  // return.
  EXPECT_EQ(vexa::MailboxReceive(vexa::MailboxCommandWord(0x22), &data, &code), 0u);
  EXPECT_EQ(code, 0x09u);
  // 1000 ms of idle wait plus the 10 ms between the read-backs.
  EXPECT_GE(board().Clock().NowMs() - t0, 1010u);
  EXPECT_EQ(log().Of(AccessKind::kMsrWrite, 0x150).size(), 1u);
}

TEST_F(Mailbox, ReadbacksThatDisagreeStoreNothing) {
  faults().Set("readback_differs", true);
  cpu().SetCapabilities(0, {0x55, true, true, true});
  // The sevens differ from everything the processor would report, so a partly stored answer would
  // show.
  OcCapabilities caps{7, 7, 7, 7, 0};
  uint32_t code = 0xEE;
  EXPECT_EQ(vexa::QueryOcCapabilities(&caps, &code), 0x80000002u);
  EXPECT_EQ(code, 0xEEu);
  EXPECT_EQ(caps.MaxRatio, 7);
  EXPECT_EQ(caps.RatioUnlocked, 7);
}

// A refused command still returns 0, and only the code tells. The read must not overwrite the
// caller's record, and the refused write must leave the processor's 0x33 in place.
TEST_F(Mailbox, CompletionCodeLeavesTheRecordAndTheProcessorUnchanged) {
  faults().Set("completion_codes", {{"0x10", 0x1F}, {"0x11", 0x07}});
  cpu().SetVf(0, 0, 0x33);
  VfSettings vf{0x11, 1, 900, -20, 0, 0};
  uint32_t code = 0;
  EXPECT_EQ(vexa::ReadVfSettings(&vf, &code), 0u);
  EXPECT_EQ(code, 0x1Fu);
  EXPECT_EQ(vf.MaxOcRatio, 0x11);
  EXPECT_EQ(vf.VoltageTarget, 900);
  EXPECT_EQ(vexa::WriteVfSettings(vf, &code), 0u);
  EXPECT_EQ(code, 0x07u);
  EXPECT_EQ(cpu().Vf(0), 0x33u);
}

TEST_F(Mailbox, TypedOperationsRoundTrip) {
  cpu().SetCapabilities(1, {0x32, true, false, true});
  OcCapabilities caps{};
  caps.Domain = 1;
  uint32_t code = 0xEE;
  ASSERT_EQ(vexa::QueryOcCapabilities(&caps, &code), 0u);
  EXPECT_EQ(caps.MaxRatio, 0x32);
  EXPECT_EQ(caps.RatioUnlocked, 1);
  EXPECT_EQ(caps.VoltageOverrideAllowed, 0);
  EXPECT_EQ(caps.VoltageOffsetAllowed, 1);

  // 1250 mV is exactly 1280 units, while -50 mV is rounded to -51 and must round back to -50.
  VfSettings vf{0x30, 1, 1250, -50, 0, 5};
  ASSERT_EQ(vexa::WriteVfSettings(vf, &code), 0u);
  VfSettings back{};
  back.Domain = 5;
  ASSERT_EQ(vexa::ReadVfSettings(&back, &code), 0u);
  EXPECT_EQ(back.MaxOcRatio, 0x30);
  EXPECT_EQ(back.VoltageTargetMode, 1);
  EXPECT_EQ(back.VoltageTarget, 1250);
  EXPECT_EQ(back.VoltageOffset, -50);
  EXPECT_EQ(back.Domain, 5);

  cpu().SetFivr(0x0C);
  FivrConfig fivr{};
  ASSERT_EQ(vexa::GetFivrConfig(&fivr, &code), 0u);
  EXPECT_EQ(fivr.Bit2, 1);
  EXPECT_EQ(fivr.Bit3, 1);
  // Starting from 0x0C, clearing Bit3 must leave 0x04, so the write replaces both bits rather than
  // adding to them.
  ASSERT_EQ(vexa::SetFivrConfig({1, 0}, &code), 0u);
  EXPECT_EQ(cpu().Fivr(), 0x04u);
}

// A value is stored only when bits 17 to 19 of the register are all set, as in 0xE0000; 0xC0000
// and 0x60000 each lack one. Generation and core counts must then match as well: 6 cores with 8
// atoms give 70, but 6 with 16 leave the value alone.
TEST_F(Mailbox, CtdpOptimizeValueByUnlockStateAndCores) {
  struct Case {
    const char* flex;
    uint32_t generation;
    uint8_t cores, atoms;
    uint32_t value;  // 0xAA: left unchanged
  };
  const Case kCases[] = {
      {"0xE0000", 1, 8, 16, 70},   {"0xE0000", 2, 8, 8, 80},    {"0xE0000", 1, 6, 8, 70},
      {"0xE0000", 1, 6, 16, 0xAA}, {"0xE0000", 3, 8, 16, 0xAA}, {"0xE0000", 14, 8, 16, 0xAA},
      {"0xC0000", 1, 8, 16, 0xAA}, {"0x0", 2, 8, 8, 0xAA},      {"0x60000", 1, 6, 8, 0xAA},
  };
  for (const Case& c : kCases) {
    board().SetMsr(0x194, vexasim::ConfigNumber(c.flex));
    uint32_t value = 0xAA;
    vexa::GetCtdpOptimizeValue(c.generation, c.cores, c.atoms, &value);
    EXPECT_EQ(value, c.value) << c.flex << " gen " << c.generation << " " << int{c.cores} << "/"
                              << int{c.atoms};
  }
}

}  // namespace
}  // namespace vexatest::mailbox
