#include "hwaccess/primitives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "board_fixture.h"
#include "devices/pci_host.h"
#include "hwaccess/hwio.h"

namespace vexatest::hwaccess_primitives {
namespace {

using vexasim::AccessKind;

using PhysicalAccess = BoardFixture;

TEST_F(PhysicalAccess, EachAccessMapsAndUnmapsItsOwnPage) {
  ASSERT_EQ(vexa::WritePhys32(0x12345678, 0xCAFEF00D), 0u);
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  uint8_t v8 = 0;
  ASSERT_EQ(vexa::ReadPhys32(0x12345678, &v32), 0u);
  ASSERT_EQ(vexa::ReadPhys16(0x1234567A, &v16), 0u);
  ASSERT_EQ(vexa::ReadPhys8(0x12345679, &v8), 0u);
  EXPECT_EQ(v32, 0xCAFEF00Du);
  // The dword lies in memory as 0D F0 FE CA, so the word at offset 2 is 0xCAFE and the byte at
  // offset 1 is 0xF0.
  EXPECT_EQ(v16, 0xCAFEu);
  EXPECT_EQ(v8, 0xF0u);
  const auto maps = log().Of(AccessKind::kMap);
  // One write and three reads make four mappings, each of the whole page, although all of them
  // touch the same page. Nothing is kept mapped between calls.
  ASSERT_EQ(maps.size(), 4u);
  for (const auto& m : maps) {
    EXPECT_EQ(m.address, 0x12345000u);
    EXPECT_EQ(m.value, 0x1000u);
  }
  EXPECT_EQ(log().Count(AccessKind::kUnmap), 4u);
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
}

TEST_F(PhysicalAccess, UnmappablePageReportsErrorAndLeavesOutputUntouched) {
  board().Memory().MemoryFaults().Set("unmappable_pages", {0x55000});
  uint8_t v8 = 0xA5;
  uint16_t v16 = 0xA5A5;
  uint32_t v32 = 0xA5A5A5A5;
  EXPECT_EQ(vexa::ReadPhys8(0x55010, &v8), vexa::kErrorMapFailed);
  EXPECT_EQ(vexa::ReadPhys16(0x55010, &v16), vexa::kErrorMapFailed);
  EXPECT_EQ(vexa::ReadPhys32(0x55FFC, &v32), vexa::kErrorMapFailed);
  EXPECT_EQ(vexa::WritePhys32(0x55000, 1), vexa::kErrorMapFailed);
  EXPECT_EQ(v8, 0xA5);
  EXPECT_EQ(v16, 0xA5A5);
  EXPECT_EQ(v32, 0xA5A5A5A5u);
  EXPECT_EQ(log().Count(AccessKind::kUnmap), 0u);
  uint8_t other = 0;
  EXPECT_EQ(vexa::ReadPhys8(0x56000, &other), 0u);
}

TEST_F(PhysicalAccess, ValueAcrossAPageBoundaryStaysInsideItsMapping) {
  board().Memory().AddRegion(0x200000, 0x2000, "test");
  const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  board().Memory().Write(0x200FFE, bytes, 4);
  uint32_t v = 0;
  ASSERT_EQ(vexa::ReadPhys32(0x200FFE, &v), 0u);
  EXPECT_EQ(v, 0x44332211u);
  const auto maps = log().Of(AccessKind::kMap);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].address, 0x200000u);
  // The value starts at page offset 0xFFE and is 4 bytes long, so the mapping must reach at least
  // 0xFFE + 4 = 0x1002 bytes. A single page would end in the middle of the value.
  EXPECT_GE(maps[0].value, 0x1002u);
}

TEST_F(PhysicalAccess, ConfigurationSpaceAddressing) {
  struct Case {
    uint8_t bus, device, function;
    uint16_t offset;
    uint32_t address;
  };
  // The address is 0xC0000000 + (bus << 20) + (device << 15) + (function << 12) + offset. For 0,
  // 31, 7, 0xFFC that is 0xF8000 + 0x7000 + 0xFFC above the base, or 0xC00FFFFC.
  constexpr Case kCases[] = {
      {0, 0, 0, 0x50, 0xC0000050}, {0, 2, 0, 0x00, 0xC0010000}, {0, 31, 7, 0xFFC, 0xC00FFFFC},
      {1, 0, 0, 0x10, 0xC0100010}, {255, 31, 7, 0, 0xCFFFF000},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(vexa::PcieConfigAddress(c.bus, c.device, c.function, c.offset), c.address);
    log().Clear();
    // Mixing the address into the value gives each case its own pattern, so a write that landed at
    // another case's address would show up.
    ASSERT_EQ(vexa::PciWrite32(c.bus, c.device, c.function, c.offset, c.address ^ 0x5A5A5A5A), 0u);
    uint32_t back = 0;
    ASSERT_EQ(vexa::PciRead32(c.bus, c.device, c.function, c.offset, &back), 0u);
    EXPECT_EQ(back, c.address ^ 0x5A5A5A5A);
    EXPECT_EQ(board().Memory().Read32(c.address), c.address ^ 0x5A5A5A5A);
    EXPECT_EQ(log().Of(AccessKind::kMap).at(0).address, c.address & ~0xFFFu);
  }
  uint8_t b = 0;
  uint16_t w = 0;
  ASSERT_EQ(vexa::PciRead16(0, 0, 0, 0, &w), 0u);
  ASSERT_EQ(vexa::PciRead8(0, 0, 0, 1, &b), 0u);
  // Offset 0 holds the vendor ID, low byte first, so the byte at offset 1 is the upper half, 0x80.
  EXPECT_EQ(w, 0x8086);
  EXPECT_EQ(b, 0x80);
}

TEST_F(PhysicalAccess, ConfigurationAccessFailsWhenItsPageCannotBeMapped) {
  // The pages of the host bridge and of the graphics device.
  board().Find<vexasim::PciHost>()->DeviceFaults().Set("unmappable_pages",
                                                       {0xC0000000, 0xC0010000});
  uint32_t v = 7;
  EXPECT_EQ(vexa::PciRead32(0, 0, 0, 0x50, &v), vexa::kErrorMapFailed);
  EXPECT_EQ(vexa::PciWrite8(0, 2, 0, 4, 1), vexa::kErrorMapFailed);
  // The failed read leaves the caller's value alone.
  EXPECT_EQ(v, 7u);
}

class IgdProbe : public BoardFixture {};

TEST_F(IgdProbe, EnabledOnlyWhenNotVgaDisabledAndDeviceTwoEnabled) {
  struct Case {
    uint32_t reg50, reg54;
    uint8_t enabled;
  };
  // The result is 1 only when bit 1 of reg50 is clear and bit 4 of reg54 is set. 0x19 contains bit
  // 4 and passes; 0xEF has every low bit except bit 4 and fails.
  constexpr Case kCases[] = {
      {0x2, 0x10, 0},   {0x2, 0x00, 0},   {0x0, 0x10, 1}, {0x0, 0x00, 0},
      {0x700, 0x19, 1}, {0x702, 0x19, 0}, {0x0, 0xEF, 0},
  };
  for (const auto& c : kCases) {
    auto* pci = board().Find<vexasim::PciHost>();
    pci->Write32(0, 0, 0x50, c.reg50);
    pci->Write32(0, 0, 0x54, c.reg54);
    board().ClearDebug();
    // A value that is neither 0 nor 1 shows that the probe writes its output in the disabled cases
    // too.
    uint8_t out = 0xEE;
    vexa::ProbeIgdEnabled(&out);
    EXPECT_EQ(out, c.enabled) << std::hex << c.reg50 << " " << c.reg54;
    char reg50[32];
    char reg54[32];
    std::snprintf(reg50, sizeof reg50, "Reg50 = 0x%X.\r\n", c.reg50);
    std::snprintf(reg54, sizeof reg54, "Reg54 = 0x%X.\r\n", c.reg54);
    EXPECT_TRUE(HasTrace(reg50)) << reg50;
    EXPECT_TRUE(HasTrace(reg54)) << reg54;
  }
}

TEST_F(IgdProbe, VendorIdOfDeviceTwo) {
  uint16_t vendor = 0;
  vexa::ReadIgdVendorId(&vendor);
  EXPECT_EQ(vendor, 0x8086);
  EXPECT_TRUE(HasTrace("IGD Present = 0x8086.\r\n"));

  // With no device behind the address, configuration reads return all ones. The probe must then
  // turn the preset 1 into 0.
  UseVariant({{"graphics", {{"present", false}}}});
  vexa::ReadIgdVendorId(&vendor);
  EXPECT_EQ(vendor, 0xFFFF);
  uint8_t enabled = 1;
  vexa::ProbeIgdEnabled(&enabled);
  EXPECT_EQ(enabled, 0);
}

using PortsAndRegisters = BoardFixture;

TEST_F(PortsAndRegisters, PortMsrAndCpuidGoThroughTheDriver) {
  SetPortVal(0x80, 0x1234, 1);  // only the byte reaches the port
  vexa::WritePortByte(0x80, 0x56);
  // These ports have no device, so the reads come back as all ones in the width asked for.
  EXPECT_EQ(vexa::ReadPortByte(0x9999), 0xFF);
  EXPECT_EQ(vexa::ReadPortDword(0x9998), 0xFFFFFFFFu);
  const auto writes = log().Of(AccessKind::kPortWrite, 0x80);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].value, 0x34u);
  EXPECT_EQ(writes[1].value, 0x56u);
  EXPECT_EQ(writes[1].size, 1u);

  vexa::WriteMsr(0x1A0, 0x123456789ABCDEF0ull);
  uint64_t msr = 0;
  vexa::ReadMsr(0x1A0, &msr);
  EXPECT_EQ(msr, 0x123456789ABCDEF0ull);

  uint32_t eax = 0;
  uint32_t edx = 0;
  // Null is accepted for the registers the caller does not want.
  vexa::Cpuid(1, 0, &eax, nullptr, nullptr, &edx);
  EXPECT_EQ(eax, 0xB0671u);
  EXPECT_NE(edx, 0u);
}

using Delay = BoardFixture;

TEST_F(Delay, BusyWaitsOnVirtualTicks) {
  const uint64_t t0 = board().Clock().NowMs();
  vexa::DelayMs(0);
  const uint64_t t1 = board().Clock().NowMs();
  // Even a zero delay must move the clock, by 1 to 3 ms.
  EXPECT_GT(t1, t0);
  EXPECT_LE(t1 - t0, 3u);
  vexa::DelayMs(250);
  EXPECT_GT(board().Clock().NowMs() - t1, 250u);
  // The wait polls the tick count and must not call the system's sleep.
  EXPECT_EQ(log().Count(AccessKind::kSleep), 0u);
}

TEST_F(Delay, TickCountWrapDoesNotCutTheWaitShort) {
  // 0xFFFFFFF0 is 16 short of 2^32, so from a clock near zero the 100 ms wait crosses the wrap of
  // a 32-bit tick count. Comparing against a precomputed end tick would finish at once, because
  // that end has wrapped to a small number.
  board().Clock().Advance(0xFFFFFFF0ull);
  const uint64_t t0 = board().Clock().NowMs();
  vexa::DelayMs(100);
  EXPECT_GT(board().Clock().NowMs() - t0, 100u);
}

TEST(BytePattern, FindsFirstMatchWithinBounds) {
  struct Case {
    const char* data;
    const char16_t* pattern;
    int32_t expected;
  };
  const Case kCases[] = {
      {"xxRSD PTR yy", u"RSD PTR", 2}, {"RAMB", u"RAMB", 0},
      {"abcRAM", u"RAMB", -1},         {"RAM", u"RAMB", -1},
      {"aRAMBRAMB", u"RAMB", 1},       {"", u"R", -1},
  };
  for (const auto& c : kCases) {
    // Exactly sized copies, so reading past the data is caught.
    const size_t n = std::strlen(c.data);
    // Empty data still gets one byte, while the length passed on stays 0.
    std::unique_ptr<uint8_t[]> data(new uint8_t[n == 0 ? 1 : n]);
    std::memcpy(data.get(), c.data, n);
    EXPECT_EQ(vexa::FindBytePattern(data.get(), static_cast<uint32_t>(n), c.pattern), c.expected)
        << c.data;
  }
  // Only the low byte of each pattern character is compared.
  const uint8_t bytes[] = {0x10, 0x41, 0x42};
  // 0x0141 and 0x0242 reduce to 0x41 and 0x42, which match from index 1.
  EXPECT_EQ(vexa::FindBytePattern(bytes, 3, u"\u0141\u0242"), 1);
}

TEST(ByteHelpers, CompareReportsFirstDifferenceInWordAndBytePaths) {
  alignas(4) uint8_t a[16];
  alignas(4) uint8_t b[16];
  for (int i = 0; i < 16; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(vexa::CompareBytes(a, b, 16), 0u);
  b[5] ^= 1;
  // The result is the position of the first difference counted from 1, which leaves 0 free to mean
  // equal. Index 5 gives 6; seen from a + 1 the same byte is index 4 and gives 5.
  EXPECT_EQ(vexa::CompareBytes(a, b, 16), 6u);          // word path
  EXPECT_EQ(vexa::CompareBytes(a + 1, b + 1, 15), 5u);  // byte path
  // Five bytes end just before the difference at index 5.
  EXPECT_EQ(vexa::CompareBytes(a, b, 5), 0u);
  EXPECT_EQ(vexa::CompareBytes(a, b, 0), 0u);
}

TEST(ByteHelpers, CopyAndFillCoverExactlyTheirRange) {
  alignas(4) uint8_t src[12];
  alignas(4) uint8_t dst[14];
  for (int i = 0; i < 12; ++i) src[i] = static_cast<uint8_t>(0xA0 + i);
  std::memset(dst, 0xEE, sizeof dst);
  vexa::CopyBytes(dst, src, 12);
  EXPECT_EQ(std::memcmp(dst, src, 12), 0);
  EXPECT_EQ(dst[12], 0xEE);
  std::memset(dst, 0xEE, sizeof dst);
  // An odd start and an odd length write indexes 1 to 7, so the fill bytes at 0 and 8 must
  // survive.
  vexa::CopyBytes(dst + 1, src + 1, 7);
  EXPECT_EQ(dst[0], 0xEE);
  EXPECT_EQ(std::memcmp(dst + 1, src + 1, 7), 0);
  EXPECT_EQ(dst[8], 0xEE);
  // The fill covers indexes 2 to 4 and returns its destination. Indexes 1 and 5 must still hold
  // the copied bytes.
  EXPECT_EQ(vexa::FillBytes(dst + 2, 0x5C, 3), dst + 2);
  EXPECT_EQ(dst[1], src[1]);
  EXPECT_EQ(dst[2], 0x5C);
  EXPECT_EQ(dst[4], 0x5C);
  EXPECT_EQ(dst[5], src[5]);
  EXPECT_EQ(vexa::WideLength(u"RSD PTR"), 7u);
  EXPECT_EQ(vexa::WideLength(u""), 0u);
}

}  // namespace
}  // namespace vexatest::hwaccess_primitives
