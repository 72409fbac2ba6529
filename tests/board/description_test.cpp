// Board descriptions are checked before a board is built: a key or fault
// knob the board does not have, at any depth, and a value its key cannot
// take are refused with their path, so a test that means to inject a fault
// cannot pass on a board without it.
#include "boards/description.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "boards/boards.h"
#include "common/number.h"
#include "devices/acpi_tables.h"
#include "devices/flash.h"
#include "devices/monitor_block.h"
#include "devices/pmic.h"
#include "devices/rail_adjust.h"
#include "devices/smbus_controller.h"

namespace vexatest::board_description {
namespace {

struct Refused {
  const char* patch;
  const char* error;
};

// What the tools print for a variant file and what building the board
// throws: the same message.
void ExpectRefused(const Refused& c) {
  const nlohmann::json patch = nlohmann::json::parse(c.patch);
  std::string error;
  EXPECT_FALSE(vexasim::CheckVariant(patch, &error)) << c.patch;
  EXPECT_EQ(error, c.error) << c.patch;
  try {
    vexasim::BuildBoard(vexasim::Variant(patch));
    ADD_FAILURE() << c.patch << " built a board";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), c.error);
  }
}

TEST(BoardDescription, UnknownKeysAndValuesOutOfRangeAreRefusedWithTheirPath) {
  const Refused cases[] = {
      // Keys and knobs the board does not have, at every depth.
      {R"({"flahs": {}})", "flahs: unknown key; did you mean flash?"},
      {R"({"graphics": {"vga_disabeld": true}})",
       "graphics.vga_disabeld: unknown key; did you mean vga_disabled?"},
      {R"({"flash": {"faults": {"write_fial": [4096]}}})",
       "flash.faults.write_fial: unknown fault; did you mean write_fails?"},
      {R"({"smbus": {"faults": {"stuck_semaphor": 20}}})",
       "smbus.faults.stuck_semaphor: unknown fault; did you mean stuck_semaphore?"},
      // A knob of another device is no knob of this one.
      {R"({"monitor": {"faults": {"bus_error": true}}})",
       "monitor.faults.bus_error: unknown fault"},
      {R"({"processor": {"mailbox": {"domainz": {}}}})",
       "processor.mailbox.domainz: unknown key; did you mean domains?"},
      {R"({"processor": {"mailbox": {"domains": {"0": {"max_ration": 1}}}}})",
       "processor.mailbox.domains.0.max_ration: unknown key; did you mean max_ratio?"},
      {R"({"pmic": {"0x49": {"faults": {"nack_read": [27]}}}})",
       "pmic.0x49.faults.nack_read: unknown fault; did you mean nack_reads?"},
      {R"({"variables": {"Setpu": {"0x2": 1}}})",
       "variables.Setpu: unknown variable; did you mean Setup?"},
      // Values outside what the hardware takes, with the range.
      // The RSDP lies on a 16-byte boundary with its 36 bytes in the BIOS area.
      {R"({"acpi": {"rsdp_address": "0x100"}})",
       "acpi.rsdp_address: must be a whole number from 0xE0000 to 0xFFFD0, a multiple of 16, "
       "not \"0x100\""},
      {R"({"acpi": {"rsdp_address": 0}})",
       "acpi.rsdp_address: must be a whole number from 0xE0000 to 0xFFFD0, a multiple of 16, "
       "not 0"},
      {R"({"acpi": {"rsdp_address": "0xFFFF0"}})",
       "acpi.rsdp_address: must be a whole number from 0xE0000 to 0xFFFD0, a multiple of 16, "
       "not \"0xFFFF0\""},
      {R"({"acpi": {"rsdp_address": "0xFFFFFFFF"}})",
       "acpi.rsdp_address: must be a whole number from 0xE0000 to 0xFFFD0, a multiple of 16, "
       "not \"0xFFFFFFFF\""},
      {R"({"acpi": {"rsdp_address": "0xF0021"}})",
       "acpi.rsdp_address: must be a whole number from 0xE0000 to 0xFFFD0, a multiple of 16, "
       "not \"0xF0021\""},
      {R"({"monitor": {"temperatures": {"0x71": 1e308}}})",
       "monitor.temperatures.0x71: must be a whole number from -128 to 127, not 1e+308"},
      {R"({"monitor": {"temperatures": {"0x71": 45.5}}})",
       "monitor.temperatures.0x71: must be a whole number from -128 to 127, not 45.5"},
      {R"({"monitor": {"speeds": {"fan1": 1200}}})",
       "monitor.speeds.fan1: the key must be a whole number from 0 to 255"},
      {R"({"monitor": {"bytes": {"0x100": 1}}})",
       "monitor.bytes.0x100: the key must be a whole number from 0 to 255"},
      {R"({"processor": {"msr": {"-1": "0x0"}}})",
       "processor.msr.-1: the key must be a whole number from 0 to 0xFFFFFFFF"},
      {R"({"flash": {"faults": {"write_fails": [4096, -1]}}})",
       "flash.faults.write_fails[1]: must be a whole number from 0 to 0xFFFFFFFF, not -1"},
      {R"({"flash": {"faults": {"write_fails": 4096}}})",
       "flash.faults.write_fails: must be a list of numbers, not 4096"},
      {R"({"graphics": {"vga_disabled": "yes"}})",
       "graphics.vga_disabled: must be true or false, not \"yes\""},
      {R"({"variables": {"OsIndications": {"0x8": 1}}})",
       "variables.OsIndications.0x8: the key must be an offset from 0 to 0x7"},
      // Values the device models check beyond their type.
      {R"({"superio": {"pins": {"71": 1, "18": 0}}})",
       "superio.pins.18: not a GPIO pin of the chip; its pins are 0 to 7, 10 to 17, 20 to 27, "
       "..., 90 to 97 (group and bit)"},
      {R"({"superio": {"pins": {"100": 1}}})",
       "superio.pins.100: not a GPIO pin of the chip; its pins are 0 to 7, 10 to 17, 20 to 27, "
       "..., 90 to 97 (group and bit)"},
      {R"({"acpi": {"fadt_signature": "FAC"}})",
       "acpi.fadt_signature: must be four printable ASCII characters, not \"FAC\""},
      {R"({"acpi": {"fadt_signature": "FACP\n"}})",
       "acpi.fadt_signature: must be four printable ASCII characters, not \"FACP\\n\""},
      {R"({"flash_services": {"signing_key": "0x0001020304050607"}})",
       "flash_services.signing_key: must be 0x and 32 hexadecimal digits, not "
       "\"0x0001020304050607\""},
  };
  for (const Refused& c : cases) ExpectRefused(c);
}

// The edges of a range are inside it: the RSDP at either end of where it
// may lie is where the tables put it.
TEST(BoardDescription, TheEdgesOfARangeBuildABoard) {
  for (const char* rsdp : {"0xE0000", "0xFFFD0"}) {
    auto board = vexasim::BuildBoard(vexasim::Variant({{"acpi", {{"rsdp_address", rsdp}}}}));
    EXPECT_EQ(board->Find<vexasim::AcpiTables>()->RsdpAddress(), vexasim::ConfigNumber(rsdp));
  }
}

// Numbers read one way in the board description, state files and on the
// command line: decimal, or hexadecimal after 0x; a leading zero is no octal.
TEST(BoardDescription, NumbersAreDecimalOrHexadecimalAndNeverOctal) {
  struct Case {
    const char* text;
    vexasim::NumberText parsed;
    uint64_t value;
  };
  using enum vexasim::NumberText;
  const Case cases[] = {
      {"010", kNumber, 10},
      {"08", kNumber, 8},
      {"0x1F", kNumber, 0x1F},
      {"0X1f", kNumber, 0x1F},
      {"18446744073709551615", kNumber, UINT64_MAX},
      {"0xFFFFFFFFFFFFFFFF", kNumber, UINT64_MAX},
      {"18446744073709551616", kTooLarge, 0},
      {"0x10000000000000000", kTooLarge, 0},
      {"", kNotNumber, 0},
      {"0x", kNotNumber, 0},
      {"-1", kNotNumber, 0},
      {"+1", kNotNumber, 0},
      {" 1", kNotNumber, 0},
      {"1 ", kNotNumber, 0},
      {"0b1", kNotNumber, 0},
      {"1e3", kNotNumber, 0},
      {"0x1G", kNotNumber, 0},
  };
  for (const Case& c : cases) {
    uint64_t value = 0;
    EXPECT_EQ(vexasim::ParseNumber(c.text, &value), c.parsed) << c.text;
    if (c.parsed == kNumber) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // A description's keys and values alike.
  auto board = vexasim::BuildBoard(vexasim::Variant({{"monitor", {{"bytes", {{"020", "020"}}}}}}));
  EXPECT_EQ(board->PortRead(vexasim::MonitorBlock::kBase + 20, 1), 20u);
}

// A test that changes a knob by name reaches the same table: a knob the
// device does not have fails the test.
TEST(BoardDescription, AKnobSetByNameMustBeOneTheDeviceHas) {
  auto board = vexasim::BuildBoard(vexasim::ReferenceBoardConfig());
  vexasim::Faults& flash = board->Find<vexasim::FlashChip>()->DeviceFaults();
  flash.Set("write_fails", nlohmann::json::array({4096}));
  EXPECT_EQ(flash.Numbers("write_fails"), std::vector<uint64_t>{4096});
  try {
    flash.Set("write_fial", nlohmann::json::array({4096}));
    ADD_FAILURE() << "a misspelt knob was set";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "flash.faults.write_fial: unknown fault; did you mean write_fails?");
  }
  EXPECT_THROW(flash.Append("absnt", true), std::invalid_argument);
  // The value is checked as in a description, and a refused one changes nothing.
  try {
    flash.Append("write_fails", -1);
    ADD_FAILURE() << "a negative offset was added";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(
        e.what(),
        "flash.faults.write_fails[0]: must be a whole number from 0 to 0xFFFFFFFF, not -1");
  }
  flash.Append("write_fails", "0x2000");
  EXPECT_EQ(flash.Numbers("write_fails"), (std::vector<uint64_t>{4096, 0x2000}));
  vexasim::Faults& smbus = board->Find<vexasim::SmbusController>()->DeviceFaults();
  EXPECT_THROW(smbus.Set("nack_reads", nlohmann::json::array({1})), std::invalid_argument);
  EXPECT_NO_THROW(smbus.Set("bus_error", true));
}

// Physical memory takes its faults as every device does.
TEST(BoardDescription, MemoryFaultsComeFromTheDescriptionToo) {
  auto board = vexasim::BuildBoard(vexasim::Variant(
      {{"memory",
        {{"faults", {{"unmappable_pages", {"0x55000"}}, {"refused_allocations", {0x3000}}}}}}}));
  vexasim::PhysicalMemory& memory = board->Memory();
  uintptr_t handle = 0;
  EXPECT_EQ(memory.Map(0x55800, 4, &handle), nullptr);
  EXPECT_NE(memory.Map(0x56000, 4, &handle), nullptr);
  EXPECT_EQ(memory.Allocate(0x3000, &handle), 0u);
  EXPECT_NE(memory.Allocate(0x2000, &handle), 0u);
}

// Faults that depend on the order of accesses count from when the knobs were
// last changed, only the mappings and allocations nothing else refused.
TEST(BoardDescription, CountedMemoryFaultsFailTheNthAccess) {
  auto board =
      vexasim::BuildBoard(vexasim::Variant({{"memory",
                                             {{"faults",
                                               {{"failed_mappings", {2}},
                                                {"failed_allocations", {1}},
                                                {"failed_page_mappings", {{"0x55FFF", 2}}}}}}}}));
  vexasim::PhysicalMemory& memory = board->Memory();
  uintptr_t handle = 0;
  EXPECT_NE(memory.Map(0x40000, 4, &handle), nullptr);
  EXPECT_EQ(memory.Map(0x40000, 4, &handle), nullptr);  // the second mapping
  EXPECT_NE(memory.Map(0x55000, 4, &handle), nullptr);  // the page's first
  EXPECT_NE(memory.Map(0x56000, 4, &handle), nullptr);
  EXPECT_EQ(memory.Map(0x55800, 4, &handle), nullptr);  // the page's second
  EXPECT_NE(memory.Map(0x55800, 4, &handle), nullptr);
  EXPECT_EQ(memory.MappingsCounted(), 6u);
  EXPECT_EQ(memory.Allocate(0x1000, &handle), 0u);
  EXPECT_NE(memory.Allocate(0x1000, &handle), 0u);
  // A change of the knobs starts the counts again.
  memory.MemoryFaults().Set("failed_mappings", {1});
  EXPECT_EQ(memory.MappingsCounted(), 0u);
  EXPECT_EQ(memory.AllocationsCounted(), 0u);
  EXPECT_EQ(memory.Map(0x40000, 4, &handle), nullptr);
  EXPECT_NE(memory.Map(0x40000, 4, &handle), nullptr);
  EXPECT_THROW(memory.MemoryFaults().Set("failed_mapings", {1}), std::invalid_argument);
}

// Addresses on the bus are numbers like every other key, in either spelling.
TEST(BoardDescription, SmbusDevicesAreFoundByAddressInEitherSpelling) {
  auto board = vexasim::BuildBoard(
      vexasim::Variant({{"pmic", {{"72", {{"present", true}, {"registers", {{"0x1A", 7}}}}}}},
                        {"rail_adjust", {{"21", {{"present", false}}}}}}));
  const auto* pmic = vexasim::FindSmbusDevice<vexasim::Pmic>(*board, 0x48);
  ASSERT_NE(pmic, nullptr);
  EXPECT_EQ(pmic->Reg(0x1A), 7u);
  EXPECT_EQ(vexasim::FindSmbusDevice<vexasim::RailAdjust>(*board, 0x15), nullptr);
  EXPECT_NE(vexasim::FindSmbusDevice<vexasim::RailAdjust>(*board, 0x10), nullptr);
}

// A saved firmware variable shorter than the board defines it would answer
// reads past its end: the state file is refused.
TEST(BoardDescription, AStateWithAShortenedVariableIsRefused) {
  auto board = vexasim::BuildBoard(vexasim::ReferenceBoardConfig());
  nlohmann::json state;
  board->SaveState(state);
  for (auto& variable : state["variables"])
    if (variable["name"] == "Setup") variable["data"] = "0011";
  std::string error;
  EXPECT_FALSE(board->LoadStateChecked(state, &error));
  EXPECT_NE(error.find("section \"variables\": variable "), std::string::npos) << error;
  EXPECT_NE(error.find("(\"Setup\"): \"data\" holds 2 bytes; this board's Setup holds 4096: must "
                       "be 4096 bytes or more"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace vexatest::board_description
