// The simulated firmware's ACPI tables, variable store and variable service.
#include <cstring>
#include <nlohmann/json.hpp>

#include "board_fixture.h"
#include "devices/acpi_tables.h"
#include "devices/flash_services.h"
#include "devices/global_lock.h"
#include "devices/installers.h"
#include "devices/variable_service.h"
#include "devices/variable_store.h"

namespace {

using vexasim::AcpiTables;
using vexasim::VariableStore;

// The helpers read the tables back through the board's memory, so the tests check the bytes that
// stand there and not what the device object reports about itself.
class AcpiTablesTest : public vexatest::BoardFixture {
 protected:
  AcpiTables& acpi() { return *board().Find<AcpiTables>(); }
  // The table's total length is the 32-bit field at offset 4 of its ACPI header. Each call reads
  // address, length and bytes afresh, so a result taken before an edit does not follow it.
  std::vector<uint8_t> Dsdt() {
    const uint32_t length = board().Memory().Read32(acpi().DsdtAddress() + 4);
    std::vector<uint8_t> bytes(length);
    board().Memory().Read(acpi().DsdtAddress(), bytes.data(), length);
    return bytes;
  }
  // Adds modulo 256. An ACPI table is valid when all its bytes, the checksum byte included, sum to
  // 0.
  static uint8_t Sum(const std::vector<uint8_t>& bytes) {
    uint8_t s = 0;
    for (uint8_t b : bytes) s = static_cast<uint8_t>(s + b);
    return s;
  }
  // Searches for the AML encoding of Name(name, value): opcode 0x08, four name characters, the
  // DWord prefix 0x0C and the value in little-endian order. XTST with 0x12345678 is 08 58 54 53 54
  // 0C 78 56 34 12, ten bytes. The name must have at least four characters.
  static bool HasName(const std::vector<uint8_t>& dsdt, const char* name, uint32_t value) {
    const uint8_t pattern[] = {0x08,
                               static_cast<uint8_t>(name[0]),
                               static_cast<uint8_t>(name[1]),
                               static_cast<uint8_t>(name[2]),
                               static_cast<uint8_t>(name[3]),
                               0x0C,
                               static_cast<uint8_t>(value),
                               static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16),
                               static_cast<uint8_t>(value >> 24)};
    // Adding on the left keeps the unsigned arithmetic from wrapping when the table is shorter
    // than the pattern; the loop then does not run.
    for (size_t i = 0; i + sizeof pattern <= dsdt.size(); ++i)
      if (std::memcmp(dsdt.data() + i, pattern, sizeof pattern) == 0) return true;
    return false;
  }
};

TEST_F(AcpiTablesTest, DsdtNamesAreAddedReplacedAndRemovedWithAValidChecksum) {
  // Without this, the check after the removal would also pass on a table that never held RAMB with
  // this value.
  ASSERT_TRUE(HasName(Dsdt(), "RAMB", 0x7FE00000));
  const size_t base = Dsdt().size();
  acpi().SetDsdtName("XTST", 0x12345678);
  EXPECT_EQ(Dsdt().size(), base + 10);
  EXPECT_TRUE(HasName(Dsdt(), "XTST", 0x12345678));
  acpi().SetDsdtName("XTST", 0x0BADF00D);
  // An unchanged size shows that the second call replaced the object; a second copy would give
  // base + 20.
  EXPECT_EQ(Dsdt().size(), base + 10);
  EXPECT_TRUE(HasName(Dsdt(), "XTST", 0x0BADF00D));
  EXPECT_EQ(Sum(Dsdt()), 0);
  acpi().RemoveDsdtName("RAMB");
  EXPECT_FALSE(HasName(Dsdt(), "RAMB", 0x7FE00000));
  EXPECT_TRUE(HasName(Dsdt(), "XTST", 0x0BADF00D));
  // One ten-byte object came and one went: base + 10 - 10.
  EXPECT_EQ(Dsdt().size(), base);
  EXPECT_EQ(Sum(Dsdt()), 0);
}

TEST_F(AcpiTablesTest, FirmwareTablesAnswerWithTheTablesInMemory) {
  uint8_t fadt[4096] = {};
  ASSERT_TRUE(board().firmware_tables);
  const uint32_t length = board().firmware_tables(AcpiTables::kFirmwareTableProvider,
                                                  AcpiTables::Signature("FACP"), fadt, sizeof fadt);
  // The buffer holds 4096 bytes, so 244 is the table's own length and not the buffer's.
  ASSERT_EQ(length, 244u);
  uint8_t in_memory[244];
  // The RSDT has a 36-byte header followed by 32-bit table addresses, so index 3 is read at offset
  // 48. The FADT has to stay the fourth entry for this comparison to hold.
  board().Memory().Read(board().Memory().Read32(acpi().RsdtAddress() + 36 + 4 * 3), in_memory,
                        sizeof in_memory);
  EXPECT_EQ(std::memcmp(fadt, in_memory, sizeof in_memory), 0);
  EXPECT_EQ(board().firmware_tables(AcpiTables::kFirmwareTableProvider,
                                    AcpiTables::Signature("XXXX"), fadt, sizeof fadt),
            0u);
}

TEST_F(AcpiTablesTest, VariablesSurviveSavingAndLoadingTheBoard) {
  auto& store = *board().Find<VariableStore>();
  const std::u16string name = u"Setup";
  ASSERT_TRUE(store.WriteField(name, vexasim::kSetupGuid, 2, 1, 1));
  store.Set(u"Extra", vexasim::kOcmrGuid, {1, 2, 3}, 7);
  nlohmann::json state;
  board().SaveState(state);

  // The new board has its own store, which must be looked up again. Reading 0 from it first proves
  // that the later 1 comes from the loaded state.
  UseBoard(vexasim::ReferenceBoardConfig());
  auto& fresh = *board().Find<VariableStore>();
  uint32_t value = 0xFF;
  ASSERT_TRUE(fresh.ReadField(name, vexasim::kSetupGuid, 2, 1, &value));
  EXPECT_EQ(value, 0u);
  board().LoadState(state);
  ASSERT_TRUE(fresh.ReadField(name, vexasim::kSetupGuid, 2, 1, &value));
  EXPECT_EQ(value, 1u);
  std::vector<uint8_t> data;
  uint32_t attributes = 0;
  ASSERT_TRUE(fresh.Get(u"Extra", vexasim::kOcmrGuid, &data, &attributes));
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(attributes, 7u);
}

TEST_F(AcpiTablesTest, RsdpCanBeTakenOutAndPutBack) {
  // Kept because the device reports address 0 while the RSDP is out, yet the old place must still
  // be inspected.
  const uint32_t rsdp = acpi().RsdpAddress();
  ASSERT_NE(rsdp, 0u);
  // The signature's eight characters carry no terminator; the ninth byte stays zero and ends the
  // string.
  char signature[9] = {};
  acpi().SetRsdpMissing(true);
  EXPECT_EQ(acpi().RsdpAddress(), 0u);
  board().Memory().Read(rsdp, signature, 8);
  EXPECT_STRNE(signature, "RSD PTR ");
  acpi().SetRsdpMissing(false);
  EXPECT_EQ(acpi().RsdpAddress(), rsdp);
  board().Memory().Read(rsdp, signature, 8);
  EXPECT_STREQ(signature, "RSD PTR ");
}

// A device the description leaves out takes the devices that need it along.
TEST(BoardInstallers, AbsentDevicesLeaveOutWhatNeedsThem) {
  struct Case {
    const char* section;
    bool acpi, lock, variables, flash_services;
  };
  // Without acpi all four devices go; without smi_port both variable_service and flash_services
  // go. The other three rows lose only one device each.
  const Case kCases[] = {
      {"acpi", false, false, false, false},
      {"global_lock", true, false, true, true},
      {"variable_service", true, true, false, true},
      {"smi_port", true, true, false, false},
      {"flash", true, true, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.section);
    const auto board =
        vexasim::BuildBoard(vexasim::Variant({{c.section, {{"faults", {{"absent", true}}}}}}));
    EXPECT_EQ(board->Find<AcpiTables>() != nullptr, c.acpi);
    EXPECT_EQ(board->Find<vexasim::GlobalLock>() != nullptr, c.lock);
    EXPECT_EQ(board->Find<vexasim::VariableService>() != nullptr, c.variables);
    EXPECT_EQ(board->Find<vexasim::FlashServices>() != nullptr, c.flash_services);
  }
}

// A dependency that is merely missing (installers out of order) stops the
// board builder with a message.
TEST(BoardInstallersDeathTest, AMissingDependencyStopsTheBuild) {
  const vexasim::BoardConfig config = vexasim::ReferenceBoardConfig();
  // The board is built inside the statement, so the installer meets an empty board in the death
  // test's child process.
  EXPECT_DEATH(
      {
        vexasim::Board board;
        vexasim::InstallVariableService(board, config);
      },
      "variable_service needs the device of section \"acpi\"");
  EXPECT_DEATH(
      {
        vexasim::Board board;
        vexasim::InstallGlobalLock(board, config);
      },
      "global_lock needs the device of section \"acpi\"");
}

}  // namespace
