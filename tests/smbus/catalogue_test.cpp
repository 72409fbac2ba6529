// The rails, PMIC and regulator items on the reference board: exact
// descriptors, in chain order, with the registration traces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "expected_descriptor.h"
#include "smbus_item_fixture.h"

namespace vexatest::smbus_catalogue {
namespace {

using Descriptor = ExpectedDescriptor;

// Shared by the two seven-entry load-line rows, 0x0E080020 and 0x0E08002A, whose count column has
// to equal the number of captions here. Both caption lists have to stay defined above
// kDescriptors, because the objects of one file are initialised from top to bottom and the table's
// rows are built from them.
const std::vector<std::string> kLevels7 = {"Level 1", "Level 2", "Level 3", "Level 4",
                                           "Level 5", "Level 6", "Level 7"};
// Option list of the two current capability rows, 0x0E080021 and 0x0E08002B. Adding a caption
// means raising their count of 5 as well.
const std::vector<std::string> kCurrents = {"100%", "110%", "120%", "130%", "140%"};

// clang-format off
const Descriptor kDescriptors[] = {
    {0x03020027, "Actual VRM Core Voltage",                 0x08000000, 0,    600,        5,      221,  0, 0, {}},
    {0x03020019, "Memory Controller Voltage",               0x08000000, 0xB,  0xFE0188F8, 0x3E8,  0x65, 0, 0, {}},
    {0x03020034, "CPU Input Voltage",                       0x08000000, 0x1E, 0xFE0249F0, 0x3E8,  0x3D, 0, 0, {}},
    {0x03020035, "CPU 1.8V Small Rail",                     0x08000000, 0x1E, 0xFE0249F0, 0x3E8,  0x51, 0, 0, {}},
    {0x03020036, "PLL Termination Voltage",                 0x08000000, 0x19, 0xFE013880, 0x3E8,  0x65, 0, 0, {}},
    {0x03020037, "PCH Core Voltage",                        0x08000000, 0xC,  0xFE011170, 0x3E8,  0x1F, 0, 0, {}},
    {0x03020038, "PCH 1.05V Primary Voltage",               0x08000000, 0x19, 0xFE013880, 0x3E8,  0x51, 0, 0, {}},
    {0x03020039, "PCH 1.8V Primary Voltage",                0x08000000, 0,    0xFE02BF20, 0x2710, 4,    0, 0, {}},
    {0x03020061, "CPU Graphics Voltage",                    0x08000000, 0,    600,        5,      221,  0, 0, {}},
    {0x030E0010, "SPD HUB VLDO (1.8V)",                     0x08000000, 0,    1700,       100,    4,    0, 0, {}},
    {0x030E0014, "SPD HUB VDDIO (1.0V)",                    0x08000000, 0,    900,        100,    4,    0, 0, {}},
    {0x030E0016, "DRAM VDD Voltage",                        0x08000000, 0,    800,        5,      128,  0, 0, {}},
    {0x030E0017, "DRAM VDDQ Voltage",                       0x08000000, 0,    800,        5,      128,  0, 0, {}},
    {0x030E0018, "DRAM VPP Voltage",                        0x08000000, 0,    1500,       5,      128,  0, 0, {}},
    {0x030E0020, "DRAM VDD Switching Frequency",            0x08000000, 0,    750,        250,    4,    0, 0, {}},
    {0x030E0021, "DRAM VDDQ Switching Frequency",           0x08000000, 0,    750,        250,    4,    0, 0, {}},
    {0x030E0023, "DRAM VPP Switching Frequency",            0x08000000, 0,    750,        250,    4,    0, 0, {}},
    {0x030E0025, "DRAM Current Capability",                 0x08000000, 0,    125,        125,    63,   0, 0, {}},
    {0x030E0019, "does pmic exist",                         0x40000000, 0,    0,          0,      0,    0, 0, {}},
    {0x030E001A, "pmic select",                             0x40000000, 0,    0,          0,      0,    0, 0, {}},
    {0x0E0600A0, nullptr,                                   0x40000000, 3,    0,          0,      0,    0, 0, {}},
    {0x0E080020, "CPU Load-line Calibration",               0,          0,    0,          0,      7,    0, 0, kLevels7},
    {0x0E080021, "CPU Current Capability",                  0,          0,    0,          0,      5,    0, 0, kCurrents},
    {0x0E070022, "CPU VRM Switching Frequency",             0,          0,    0,          1,      2,    0, 0, {}},
    {0x0E010025, "Fixed CPU VRM Switching Frequency",       0,          0x1E, 0x19,       5,      6,    0, 0, {}},
    {0x0E080024, "CPU Power Duty Control",                  0,          0,    0,          0,      2,    0, 0, {"K.Sense", "Extreme"}},
    {0x0E080026, "CPU Power Phase Control",                 0,          0,    0,          0,      2,    0, 0, {"Standard", "Extreme"}},
    {0x0E08002A, "CPU Graphics Load-line Calibration",      0,          0,    0,          0,      7,    0, 0, kLevels7},
    {0x0E08002B, "CPU Graphics Current Capability",         0,          0,    0,          0,      5,    0, 0, kCurrents},
    {0x0E070072, "CPU Graphics VRM Switching Frequency",    0,          0,    0,          1,      2,    0, 0, {}},
    {0x0E010075, "Fixed CPU Graphics Switching Frequency",  0,          0x1E, 0x19,       5,      6,    0, 0, {}},
    {0x0E08002C, "CPU Input Voltage Load-Line Calibration", 0,          0,    0,          0,      3,    0, 0, {"Level 1", "Level 2", "Level 3"}},
};
// clang-format on

using Catalogue = SmbusItemTest;

// Row order in kDescriptors is part of the expectation, so a new item goes at the place where the
// provider registers it, not simply at the end of the table. The PMIC rows are checked a second
// time in pmic_items_test.cpp, where a changed range has to be changed too.
TEST_F(Catalogue, ItemsAreRegisteredInChainOrderWithExactDescriptors) {
  // The traces checked below are written during loading, so nothing may clear the debug lines
  // between this call and the loop.
  LoadProvider();
  EXPECT_EQ(InRegisteredOrder(RegisteredIds(), kDescriptors), TableIds(kDescriptors));

  // EXPECT checks let the loop go on after a mismatch, so one run shows each row that differs.
  for (const Descriptor& d : kDescriptors) {
    // After id and caption the columns are flags, default index, minimum, step and count. Row
    // 0x030E0016 thus has flags 0x08000000, default 0 and values from 800 in steps of 5 with 128
    // choices.
    ExpectDescriptor(Info(d.id), d);
    // Room for the longer of the two texts: 19 characters, 8 hex digits, the CR LF pair and the
    // terminating null make 30 bytes.
    char text[40];
    // The id is zero-padded upper-case hex, so 0x030E0010 has to appear as 030E0010.
    std::snprintf(text, sizeof text, "to initialize item %08X\r\n", d.id);
    EXPECT_TRUE(HasTrace(text)) << text;
    // Looked for apart from the first text, so an item whose initialisation is traced but whose
    // registration is not still fails.
    std::snprintf(text, sizeof text, "register item %08X\r\n", d.id);
    EXPECT_TRUE(HasTrace(text)) << text;
  }
}

}  // namespace
}  // namespace vexatest::smbus_catalogue
