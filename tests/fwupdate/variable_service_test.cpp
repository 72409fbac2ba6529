// The library's variable service (SMI 0xEF): the request it builds, the
// bounded name copy, and how it reads the firmware's answer.
#include <cstring>
#include <string>

#include "board_fixture.h"
#include "devices/flash_services.h"
#include "devices/smi_port.h"
#include "devices/variable_store.h"
#include "flash_access.h"
#include "hwaccess/bytes.h"

namespace vexatest::variable_service {
namespace {

using vexasim::FlashServices;

// The library takes the GUID as 16 raw bytes and the simulated store looks variables up by a Guid
// value. kStoreGuid is built from the same bytes, so a lookup finds what the library stored.
constexpr uint8_t kGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                               0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};
const vexasim::Guid kStoreGuid = vexasim::Guid::FromBytes(kGuid);

class VariableServiceTest : public BoardFixture {
 protected:
  // Gives a host pointer to n bytes of the simulated reserved area. The offset counts from
  // kReservedBase, so tests can look at the firmware's own buffers directly.
  uint8_t* Reserved(uint32_t offset, uint32_t n) {
    return board().Memory().Translate(FlashServices::kReservedBase + offset, n);
  }
};

TEST_F(VariableServiceTest, SetsTheVariableAndReleasesEverything) {
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(fwux::set_firmware_variable(u"FTMActiveFlag", kGuid, 7, 3, data), 0u);
  std::vector<uint8_t> stored;
  uint32_t attributes = 0;
  ASSERT_TRUE(board().Find<vexasim::VariableStore>()->Get(u"FTMActiveFlag", kStoreGuid, &stored,
                                                          &attributes));
  EXPECT_EQ(stored, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(attributes, 7u);
  const uint8_t* command = Reserved(FlashServices::Buffers::kVarCommand, 0x80);
  // The request leaves with 0xEF in this low byte, as the handler in
  // FirmwareAnswerBecomesAUefiStatus checks. Zero therefore shows that the firmware took the call.
  const uint32_t word0 = vexa::LoadLe32(command);
  EXPECT_EQ(word0 & 0xFF, 0u);  // handled
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
  EXPECT_EQ(board().Memory().LiveAllocations(), 0u);
}

TEST_F(VariableServiceTest, LongNameIsCutToTheNameBuffer) {
  // The name buffer holds 0x200 bytes; the byte after it must stay.
  uint8_t* after = Reserved(FlashServices::Buffers::kVarName + 0x200, 16);
  std::memset(after, 0xA5, 16);
  const std::u16string name(600, u'N');
  const uint8_t one = 1;
  EXPECT_EQ(fwux::set_firmware_variable(name.c_str(), kGuid, 7, 1, &one), 0u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], 0xA5);
  // 0x200 bytes hold 256 two-byte characters, and the last is the terminator, so 255 of the 600
  // remain. The cut is silent: the call above still returns 0.
  EXPECT_TRUE(
      board().Find<vexasim::VariableStore>()->Contains(std::u16string(255, u'N'), kStoreGuid));
}

// Each pointer is null in turn. The status is the UEFI error bit 63 plus code 2, and the arguments
// must be refused before an SMI is raised or memory stays mapped.
TEST_F(VariableServiceTest, MissingArgumentsAreInvalidParameters) {
  const uint8_t one = 1;
  EXPECT_EQ(fwux::set_firmware_variable(nullptr, kGuid, 7, 1, &one), 0x8000000000000002ull);
  EXPECT_EQ(fwux::set_firmware_variable(u"A", nullptr, 7, 1, &one), 0x8000000000000002ull);
  EXPECT_EQ(fwux::set_firmware_variable(u"A", kGuid, 7, 1, nullptr), 0x8000000000000002ull);
  EXPECT_EQ(log().Count(vexasim::AccessKind::kSmi), 0u);
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
}

// One firmware answer and the status expected from it. When handled is false the other two inputs
// never reach the command buffer.
struct AnswerCase {
  bool handled;
  uint8_t statusClass;
  bool error;
  uint64_t status;
};

TEST_F(VariableServiceTest, FirmwareAnswerBecomesAUefiStatus) {
  // The code is not simply the low bits of the class: 0x85 gives 5, but 0x86 gives 3 and 0x99
  // gives 0x15. An unhandled call gives all ones.
  const AnswerCase cases[] = {
      {false, 0, false, ~0ull},
      {true, 0x00, false, 0},
      {true, 0x85, false, 0},  // the error bit decides
      {true, 0x82, true, 0x8000000000000002ull},
      {true, 0x85, true, 0x8000000000000005ull},
      {true, 0x86, true, 0x8000000000000003ull},
      {true, 0x87, true, 0x8000000000000007ull},
      {true, 0x8E, true, 0x800000000000000Eull},
      {true, 0x99, true, 0x8000000000000015ull},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "class 0x" << std::hex << int{c.statusClass});
    // A firmware that answers each call as this case says.
    board().Find<vexasim::SmiPort>()->SetHandler(0xEF, [&](uint8_t, const SmiRegisters& r) {
      uint8_t* command = board().Memory().Translate(r.word[4], 0x80);
      ASSERT_NE(command, nullptr);
      uint32_t word0 = vexa::LoadLe32(command);
      EXPECT_EQ(word0, 0x03EFu);
      // Leaving the buffer as it came keeps 0xEF in the low byte, which the library must report as
      // unhandled.
      if (!c.handled) return;
      // The class goes into bits 8 to 15 and the low byte becomes zero, so class 0x85 is written
      // as 0x8500.
      word0 = uint32_t{c.statusClass} << 8;
      std::memcpy(command, &word0, 4);
      // The error flag has its own byte, apart from the class.
      command[24] = c.error ? 1 : 0;
    });
    const uint8_t one = 1;
    EXPECT_EQ(fwux::set_firmware_variable(u"X", kGuid, 7, 1, &one), c.status);
  }
}

TEST_F(VariableServiceTest, WithoutTheFirmwaresTableTheLibraryBringsItsBuffers) {
  UseVariant({{"flash_services", {{"vsrv", false}}}});
  const uint8_t one = 1;
  EXPECT_EQ(fwux::set_firmware_variable(u"FTMActiveFlag", kGuid, 7, 1, &one), 0u);
  EXPECT_TRUE(board().Find<vexasim::VariableStore>()->Contains(u"FTMActiveFlag", kStoreGuid));
  EXPECT_EQ(log().Count(vexasim::AccessKind::kAlloc), 5u);  // FADT copy and four buffers
  EXPECT_EQ(board().Memory().LiveAllocations(), 0u);
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
}

}  // namespace
}  // namespace vexatest::variable_service
