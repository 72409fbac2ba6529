#include "bus/smbus.h"

#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.h"
#include "devices/mps2940.h"
#include "devices/pci_host.h"
#include "devices/pmic.h"
#include "devices/smbus_controller.h"
#include "devices/vr_controller.h"
#include "expect_bus.h"

namespace vexatest::smbus {
namespace {

using vexasim::Access;
using vexasim::AccessKind;

constexpr uint16_t kBase = 0xEFA0;
constexpr uint32_t kDelayPort = 0xED;

// One port access as the log shows it: read or write, offset from the
// controller's base (or the delay port), value.
struct PortStep {
  bool write;
  uint32_t port;
  uint32_t value;
};

class SmbusAccess : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    vexa::SmbusBase = 0;
  }

  vexasim::SmbusController& controller() { return *board().Find<vexasim::SmbusController>(); }

  // Port accesses to the controller and the delay port, offsets relative to
  // the base.
  std::vector<PortStep> ControllerTraffic() {
    std::vector<PortStep> steps;
    for (const Access& a : log().Entries()) {
      if (a.kind != AccessKind::kPortRead && a.kind != AccessKind::kPortWrite) continue;
      const bool mine = a.address >= kBase && a.address < kBase + 0x10;
      if (!mine && a.address != kDelayPort) continue;
      steps.push_back({a.kind == AccessKind::kPortWrite,
                       static_cast<uint32_t>(mine ? a.address - kBase : a.address),
                       static_cast<uint32_t>(a.value)});
    }
    return steps;
  }

  size_t Count(const std::vector<PortStep>& steps, bool write, uint32_t port) {
    size_t n = 0;
    for (const PortStep& s : steps) n += s.write == write && s.port == port;
    return n;
  }

  void ExpectTraffic(const std::vector<PortStep>& expected) {
    const std::vector<PortStep> got = ControllerTraffic();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].write, expected[i].write) << "step " << i;
      EXPECT_EQ(got[i].port, expected[i].port) << "step " << i;
      EXPECT_EQ(got[i].value, expected[i].value) << "step " << i;
    }
  }

  // The controller was given back: the last status write releases the
  // in-use semaphore and the auxiliary bit 0 was cleared just before.
  void ExpectReleased() {
    const std::vector<PortStep> got = ControllerTraffic();
    ASSERT_GE(got.size(), 3u);
    const PortStep& aux_read = got[got.size() - 3];
    const PortStep& aux_write = got[got.size() - 2];
    EXPECT_FALSE(aux_read.write);
    EXPECT_EQ(aux_read.port, vexa::kSmbusAuxControl);
    EXPECT_TRUE(aux_write.write);
    EXPECT_EQ(aux_write.port, vexa::kSmbusAuxControl);
    EXPECT_EQ(aux_write.value, aux_read.value & ~1u);
    EXPECT_TRUE(got.back().write);
    EXPECT_EQ(got.back().port, vexa::kSmbusHostStatus);
    EXPECT_EQ(got.back().value, vexa::kSmbusStatusInUse);
    EXPECT_FALSE(controller().InUse());
  }
};

TEST_F(SmbusAccess, ByteReadFollowsTheControllerProtocol) {
  EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x0D), 0x99u);
  ExpectTraffic({
      {false, 0x00, 0x00},        // semaphore free
      {false, 0x00, 0x40},        // taken by the reads
      {true, 0x00, 0xBF},         // clear every status bit but in-use
      {true, 0x03, 0x0D},         // register
      {true, 0x04, 0x41},         // address, read
      {true, 0x02, 0x08},         // byte data
      {true, 0x02, 0x48},         // start
      {false, kDelayPort, 0xFF},  // poll
      {false, 0x00, 0x42},        // completion
      {false, 0x05, 0x99},        // data
      {false, 0x00, 0x42},        // settle
      {true, 0x00, 0xBF},
      {false, 0x0D, 0x03},  // auxiliary bit 0 cleared
      {true, 0x0D, 0x02},
      {true, 0x00, 0x40},  // release
  });
  EXPECT_TRUE(Transactions(log(), "smbus", {{vexasim::kSmbusReadByte, 0x20, 0x0D, 0x99}}));
  EXPECT_FALSE(controller().InUse());
}

TEST_F(SmbusAccess, WordTransfersCarryBothDataBytes) {
  EXPECT_EQ(vexa::SmbusWriteWord(0x22, 0x23, 0x1234), 0u);
  EXPECT_EQ(board().Find<vexasim::Mps2940>()->Reg(0x23), 0x1234);
  EXPECT_EQ(vexa::SmbusReadWord(0x22, 0xE4), 0x8001u);
  // A byte access reaches the low byte.
  EXPECT_EQ(vexa::SmbusReadByte(0x22, 0x23), 0x34u);
  EXPECT_EQ(vexa::SmbusWriteByte(0x22, 0x23, 0x1FF), 0u);
  EXPECT_EQ(board().Find<vexasim::Mps2940>()->Reg(0x23), 0x12FF);
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{vexasim::kSmbusWriteWord, 0x22, 0x23, 0x1234},
                            {vexasim::kSmbusReadWord, 0x22, 0xE4, 0x8001},
                            {vexasim::kSmbusReadByte, 0x22, 0x23, 0x34},
                            {vexasim::kSmbusWriteByte, 0x22, 0x23, 0xFF}}));
  const std::vector<PortStep> got = ControllerTraffic();
  // The write put both data bytes before the protocol and start.
  EXPECT_EQ(got[5].port, vexa::kSmbusHostData0);
  EXPECT_EQ(got[5].value, 0x34u);
  EXPECT_EQ(got[6].port, vexa::kSmbusHostData1);
  EXPECT_EQ(got[6].value, 0x12u);
  EXPECT_EQ(got[7].value, vexa::kSmbusProtocolWordData);
}

struct FailureCase {
  const char* name;
  const char* knob;
  uint8_t address;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class SmbusFailure : public SmbusAccess, public ::testing::WithParamInterface<FailureCase> {};

// Whatever stops a transaction, reads give 0x80000000, writes 0x80000007,
// the controller is released and the next transaction claims it again.
TEST_P(SmbusFailure, FailsReleasesAndLetsTheNextTransactionClaim) {
  const FailureCase& c = GetParam();
  if (c.knob != nullptr) controller().DeviceFaults().Set(c.knob, true);
  EXPECT_EQ(vexa::SmbusReadByte(c.address, 0x29), vexa::kSmbusReadFailed);
  ExpectReleased();
  EXPECT_EQ(vexa::SmbusReadWord(c.address, 0x29), vexa::kSmbusReadFailed);
  EXPECT_EQ(vexa::SmbusWriteByte(c.address, 0x29, 1), vexa::kSmbusFailed);
  EXPECT_EQ(vexa::SmbusWriteWord(c.address, 0x29, 1), vexa::kSmbusFailed);
  ExpectReleased();

  controller().DeviceFaults().ClearAll();
  log().Clear();
  EXPECT_EQ(vexa::SmbusReadByte(0x49, 0x29), 0x12u);
  const std::vector<PortStep> got = ControllerTraffic();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].value & vexa::kSmbusStatusInUse, 0u) << "semaphore left taken";
  // Writing 1 cleared every completion and error bit of the failed one.
  EXPECT_EQ(got[0].value & 0x9E, 0u);
  ExpectReleased();
}

INSTANTIATE_TEST_SUITE_P(Causes, SmbusFailure,
                         ::testing::Values(FailureCase{"AbsentDevice", nullptr, 0x48},
                                           FailureCase{"BusError", "bus_error", 0x49},
                                           FailureCase{"NeverCompletes", "never_completes", 0x49}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SmbusAccess, AbsentDeviceIsRecordedAsNotDone) {
  EXPECT_EQ(vexa::SmbusReadByte(0x48, 0x29), 0x80000000u);
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{vexasim::kSmbusReadByte | vexasim::kSmbusNotDone, 0x48, 0x29, 0}}));
}

TEST_F(SmbusAccess, ControllerThatNeverCompletesIsPolledWithinBudget) {
  controller().DeviceFaults().Set("never_completes", true);
  EXPECT_EQ(vexa::SmbusWriteByte(0x20, 0x19, 0x40), vexa::kSmbusFailed);
  const std::vector<PortStep> got = ControllerTraffic();
  EXPECT_EQ(Count(got, false, kDelayPort), 0x6000u);
  // Claim (two reads), 0x6000 completion polls, 0x3FFF settle reads.
  EXPECT_EQ(Count(got, false, vexa::kSmbusHostStatus), 2u + 0x6000u + 0x3FFFu);
  EXPECT_EQ(Count(got, false, vexa::kSmbusHostData0), 0u);
  ExpectReleased();
}

TEST_F(SmbusAccess, SemaphoreHeldByFirmwareIsWaitedFor) {
  controller().DeviceFaults().Set("stuck_semaphore", 20);
  const uint64_t t0 = board().Clock().NowMs();
  EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x19), 0x40u);
  const uint64_t waited = board().Clock().NowMs() - t0;
  EXPECT_GE(waited, 20u);
  EXPECT_LT(waited, 100u);
  const std::vector<PortStep> got = ControllerTraffic();
  // The transaction started only once a status read found the semaphore free.
  size_t first_command = 0;
  while (!(got[first_command].write && got[first_command].port == vexa::kSmbusHostCommand))
    ++first_command;
  EXPECT_EQ(got[first_command - 3].value & vexa::kSmbusStatusInUse, 0u);
  ExpectReleased();
}

TEST_F(SmbusAccess, SemaphoreHeldForEverIsOverriddenAfterAboutOneSecond) {
  controller().DeviceFaults().Set("stuck_semaphore", -1);
  const uint64_t t0 = board().Clock().NowMs();
  EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x19), 0x40u);
  const uint64_t waited = board().Clock().NowMs() - t0;
  EXPECT_GE(waited, 1000u);
  EXPECT_LT(waited, 3100u);  // a tick read costs 1 ms of virtual time
  const std::vector<PortStep> got = ControllerTraffic();
  size_t claim_reads = 0;
  while (!got[claim_reads].write) ++claim_reads;
  EXPECT_EQ(claim_reads, 1001u);  // 1000 tries, then the read that goes ahead
  EXPECT_TRUE(Transactions(log(), "smbus", {{vexasim::kSmbusReadByte, 0x20, 0x19, 0x40}}));
}

// The firmware's hold is read as the faults stand at each status poll: set,
// cleared or set again between transactions, the next one sees it.
TEST_F(SmbusAccess, SemaphoreFaultChangedBetweenTransactionsHoldsTheNextOne) {
  struct Step {
    const char* what;
    bool held;  // "stuck_semaphore" -1 set before the transaction, else cleared
  };
  const Step steps[] = {
      {"no fault", false},    {"held for ever", true},       {"cleared", false},
      {"still clear", false}, {"held for ever again", true}, {"cleared again", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.held)
      controller().DeviceFaults().Set("stuck_semaphore", -1);
    else
      controller().DeviceFaults().Clear("stuck_semaphore");
    const uint64_t t0 = board().Clock().NowMs();
    EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x19), 0x40u);
    const uint64_t waited = board().Clock().NowMs() - t0;
    if (step.held) {
      EXPECT_GE(waited, 1000u);
    } else {
      EXPECT_LT(waited, 100u);
    }
  }
}

TEST_F(SmbusAccess, BaseComesFromTheConfigurationWindowAndIsKept) {
  EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x19), 0x40u);
  EXPECT_EQ(vexa::SmbusBase, kBase);
  const auto maps = log().Of(AccessKind::kMap);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].address, 0xC0000000u);
  EXPECT_EQ(maps[0].value, 0x100000u);
  EXPECT_EQ(log().Count(AccessKind::kUnmap), 1u);
  EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x19), 0x40u);
  EXPECT_EQ(log().Count(AccessKind::kMap), 1u);
}

TEST_F(SmbusAccess, FailedLookupDrivesNoPortAndIsRepeated) {
  board().Memory().MemoryFaults().Set("unmappable_pages", {0xC0000000u});
  EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x19), vexa::kSmbusFailed);
  EXPECT_EQ(vexa::SmbusWriteWord(0x22, 0x21, 0xA1), vexa::kSmbusFailed);
  EXPECT_TRUE(ControllerTraffic().empty());
  EXPECT_EQ(vexa::SmbusBase, 0u);
  board().Memory().MemoryFaults().ClearAll();
  EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x19), 0x40u);
  EXPECT_EQ(vexa::SmbusBase, kBase);
}

// With the function's I/O decode off nothing answers at the base: reads float
// to all ones and writes are lost, so no transaction starts. The board is
// built with the decode on.
TEST_F(SmbusAccess, ControllerAnswersOnlyWithItsIoDecodeOn) {
  using vexasim::PciHost;
  using vexasim::SmbusController;
  auto* pci = board().Find<PciHost>();
  const uint32_t command = pci->Read32(SmbusController::kPciDevice, SmbusController::kPciFunction,
                                       PciHost::kCommandOffset);
  ASSERT_NE(command & PciHost::kCommandIo, 0u);
  pci->Write32(SmbusController::kPciDevice, SmbusController::kPciFunction, PciHost::kCommandOffset,
               command & ~uint32_t{PciHost::kCommandIo});
  SmbusController& smbus = controller();
  smbus.PortWrite(kBase + 0x03, 0x19, 1);
  EXPECT_EQ(smbus.PortRead(kBase + 0x03, 1), 0xFFu);
  EXPECT_EQ(smbus.PortRead(kBase + 0x05, 2), 0xFFFFu);
  EXPECT_EQ(smbus.PortRead(kBase + 0x00, 1), 0xFFu);
  EXPECT_FALSE(controller().InUse());  // the status read took no semaphore
  EXPECT_FALSE(vexa::SmbusOk(vexa::SmbusReadByte(0x20, 0x19)));
  EXPECT_EQ(smbus.Started(), 0u);
  EXPECT_EQ(log().Count(AccessKind::kDecoded), 0u);

  pci->Write32(SmbusController::kPciDevice, SmbusController::kPciFunction, PciHost::kCommandOffset,
               command);
  EXPECT_NE(smbus.PortRead(kBase + 0x03, 1), 0x19u);  // the write went nowhere
  EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x19), 0x40u);
}

TEST_F(SmbusAccess, MissingControllerFunctionCountsAsNoController) {
  UseVariant({{"smbus", {{"present", false}}}});
  EXPECT_EQ(vexa::SmbusReadByte(0x20, 0x19), vexa::kSmbusFailed);
  EXPECT_EQ(vexa::SmbusWriteByte(0x20, 0x19, 0x40), vexa::kSmbusFailed);
  EXPECT_EQ(vexa::SmbusBase, 0u);
  for (const Access& a : log().Entries())
    EXPECT_TRUE(a.kind != AccessKind::kPortRead && a.kind != AccessKind::kPortWrite)
        << vexasim::Describe(a);
}

// A register merge reads only when some old bits survive, and writes nothing
// when the read fails; the result says which step stopped it.
TEST_F(SmbusAccess, RegisterMergeReadsOnlyWhatItKeeps) {
  using vexasim::kSmbusNotDone;
  using vexasim::kSmbusReadByte;
  using vexasim::kSmbusWriteByte;
  struct Case {
    const char* name;
    uint8_t address;
    uint8_t keep;
    uint8_t bits;
    vexa::SmbusStep step;
    uint8_t value;
    std::vector<Transaction> traffic;
  };
  // In order, on one board: register 0x19 of the VR controller reads 0x40.
  const Case cases[] = {
      {"blind write",
       0x20,
       0x00,
       0x55,
       vexa::SmbusStep::kDone,
       0x55,
       {{kSmbusWriteByte, 0x20, 0x19, 0x55}}},
      {"read, keep, write",
       0x20,
       0x0F,
       0x30,
       vexa::SmbusStep::kDone,
       0x35,
       {{kSmbusReadByte, 0x20, 0x19, 0x55}, {kSmbusWriteByte, 0x20, 0x19, 0x35}}},
      {"absent device",
       0x48,
       0x0F,
       0x30,
       vexa::SmbusStep::kReadFailed,
       0,
       {{kSmbusReadByte | kSmbusNotDone, 0x48, 0x19, 0}}},
  };
  for (const Case& c : cases) {
    log().Clear();
    const vexa::SmbusRegResult<uint8_t> r =
        vexa::SmbusMergeReg<uint8_t>(c.address, 0x19, c.keep, c.bits);
    EXPECT_EQ(r.step, c.step) << c.name;
    EXPECT_EQ(r.value, c.value) << c.name;
    EXPECT_TRUE(Transactions(log(), "smbus", c.traffic)) << c.name;
  }
}

TEST_F(SmbusAccess, RegisterWordMergeKeepsTheOtherByte) {
  ASSERT_TRUE(vexa::SmbusWriteReg<uint16_t>(0x22, 0x23, 0x1234).ok());
  log().Clear();
  const vexa::SmbusRegResult<uint16_t> r = vexa::SmbusMergeReg<uint16_t>(0x22, 0x23, 0xFF00, 0x56);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, 0x1256u);
  EXPECT_TRUE(Transactions(log(), "smbus",
                           {{vexasim::kSmbusReadWord, 0x22, 0x23, 0x1234},
                            {vexasim::kSmbusWriteWord, 0x22, 0x23, 0x1256}}));
}

// Without a controller the failure code's low bits must not pass for data.
TEST_F(SmbusAccess, RegisterReadWithoutControllerIsZero) {
  UseVariant({{"smbus", {{"present", false}}}});
  const vexa::SmbusRegResult<uint8_t> r = vexa::SmbusReadReg<uint8_t>(0x20, 0x19);
  EXPECT_EQ(r.step, vexa::SmbusStep::kReadFailed);
  EXPECT_EQ(r.value, 0u);
  EXPECT_EQ(vexa::SmbusMergeReg<uint8_t>(0x20, 0x19, 0x00, 0x40).step,
            vexa::SmbusStep::kWriteFailed);
}

}  // namespace
}  // namespace vexatest::smbus
