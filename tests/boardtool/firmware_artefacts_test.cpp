// What the simulated board's firmware leaves where the firmware tools of an
// operating system look: the ACPI tables, the flash descriptor and volumes,
// the PCI functions and the real-time clock.
#include <cstring>
#include <vector>

#include "board/flash_layout.h"
#include "board_fixture.h"
#include "devices/acpi_tables.h"
#include "devices/cmos.h"
#include "devices/flash_image.h"
#include "devices/pci_host.h"
#include "devices/smbus_controller.h"
#include "hwaccess/bytes.h"

namespace vexatest::firmware_artefacts {
namespace {

using vexasim::AcpiTables;
using vexasim::Cmos;

class FirmwareArtefacts : public BoardFixture {
 protected:
  std::vector<uint8_t> Table(uint64_t address) {
    std::vector<uint8_t> bytes(board().Memory().Read32(address + 4));
    board().Memory().Read(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  }
  // The tables the RSDT lists, in its order.
  std::vector<std::vector<uint8_t>> RsdtTables() {
    const auto* acpi = board().Find<AcpiTables>();
    const std::vector<uint8_t> rsdt = Table(acpi->RsdtAddress());
    std::vector<std::vector<uint8_t>> tables;
    for (size_t at = 36; at + 4 <= rsdt.size(); at += 4)
      tables.push_back(Table(vexa::LoadLe32(rsdt.data() + at)));
    return tables;
  }
  uint8_t Cmos(uint8_t index) {
    board().PortWrite(Cmos::kIndexPort, index, 1);
    return static_cast<uint8_t>(board().PortRead(Cmos::kDataPort, 1));
  }
  void SetCmos(uint8_t index, uint8_t value) {
    board().PortWrite(Cmos::kIndexPort, index, 1);
    board().PortWrite(Cmos::kDataPort, value, 1);
  }
};

uint8_t Sum8(const uint8_t* p, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  return sum;
}

TEST_F(FirmwareArtefacts, FadtRevisionFitsItsLengthAndTheResetRegisterIsFilled) {
  const std::vector<uint8_t> fadt = Table(board().Find<AcpiTables>()->FadtAddress());
  // Revision 3 and 4 tables are 244 bytes; 5 adds the sleep registers (268).
  ASSERT_EQ(fadt.size(), 244u);
  EXPECT_EQ(fadt[8], 4);
  EXPECT_EQ(Sum8(fadt.data(), fadt.size()), 0);
  const uint32_t flags = vexa::LoadLe32(fadt.data() + 112);
  ASSERT_NE(flags & (1u << 10), 0u) << "RESET_REG_SUP";
  EXPECT_EQ(fadt[116], 1) << "system I/O space";
  EXPECT_EQ(fadt[117], 8) << "register width";
  EXPECT_EQ(vexa::LoadLe64(fadt.data() + 120), 0xCF9u);
  EXPECT_EQ(fadt[128], 0x06);
}

TEST_F(FirmwareArtefacts, SsdtsDifferFromEachOther) {
  std::vector<std::vector<uint8_t>> ssdts;
  for (const auto& t : RsdtTables())
    if (std::memcmp(t.data(), "SSDT", 4) == 0) ssdts.push_back(t);
  ASSERT_EQ(ssdts.size(), 3u);
  for (size_t i = 0; i < ssdts.size(); ++i) {
    EXPECT_EQ(Sum8(ssdts[i].data(), ssdts[i].size()), 0) << i;
    EXPECT_GT(ssdts[i].size(), 36u) << "a definition block with a body";
    for (size_t j = i + 1; j < ssdts.size(); ++j) {
      EXPECT_NE(ssdts[i], ssdts[j]) << i << " and " << j;
      // The table id tells them apart, and so does the name each defines.
      EXPECT_NE(std::memcmp(ssdts[i].data() + 16, ssdts[j].data() + 16, 8), 0);
      EXPECT_NE(std::memcmp(ssdts[i].data() + 37, ssdts[j].data() + 37, 4), 0);
    }
  }
}

// The flash descriptor's region section, decoded as the chipset does.
struct DecodedRegion {
  uint32_t base, limit;
};
DecodedRegion DecodeRegion(const uint8_t* image, uint32_t index) {
  const uint32_t frba = ((vexa::LoadLe32(image + 0x14) >> 16) & 0xFF) << 4;
  const uint32_t entry = vexa::LoadLe32(image + frba + 4 * index);
  return {(entry & 0x7FFF) << 12, ((entry >> 16) & 0x7FFF) << 12 | 0xFFF};
}

TEST(FlashDescriptor, RegionsMatchTheLayoutTheUpdateRewrites) {
  const std::vector<uint8_t>& image = vexasim::ReferenceFlashImage();
  ASSERT_EQ(vexa::LoadLe32(image.data() + 0x10), 0x0FF0A55Au);
  // Written out, not taken from the layout header: the chipset's view.
  struct Expected {
    uint32_t index, base, limit;
  };
  constexpr Expected kExpected[] = {
      {0, 0x0000000, 0x0000FFF}, {1, 0x1000000, 0x1FFFFFF}, {2, 0x0001000, 0x0FFFFFF}};
  for (const Expected& e : kExpected) {
    const DecodedRegion r = DecodeRegion(image.data(), e.index);
    EXPECT_EQ(r.base, e.base) << "region " << e.index;
    EXPECT_EQ(r.limit, e.limit) << "region " << e.index;
  }
  for (uint32_t i = 3; i < vexasim::kDescriptorRegionSlots; ++i)
    EXPECT_GT(DecodeRegion(image.data(), i).base, DecodeRegion(image.data(), i).limit)
        << "region " << i << " unused";
  // Every region the update rewrites lies in the host firmware region.
  const DecodedRegion bios = DecodeRegion(image.data(), 1);
  for (const vexasim::UpdateRegion& u : vexasim::kUpdatePlan) {
    EXPECT_GE(u.area.offset, bios.base) << u.name;
    EXPECT_LE(u.area.end() - 1, bios.limit) << u.name;
  }
  // One 32 MiB component.
  const uint32_t fcba = (vexa::LoadLe32(image.data() + 0x14) & 0xFF) << 4;
  EXPECT_EQ(vexa::LoadLe32(image.data() + fcba) & 0xF, 6u);
}

TEST(FlashVolumes, HeadersDescribeTheirWholeVolumeAndCheckOut) {
  const std::vector<uint8_t>& image = vexasim::ReferenceFlashImage();
  for (const vexasim::FirmwareVolume& v : vexasim::kFirmwareVolumes) {
    SCOPED_TRACE(v.name);
    const uint8_t* h = image.data() + v.area.offset;
    ASSERT_EQ(std::memcmp(h + 0x28, "_FVH", 4), 0);
    EXPECT_EQ(vexa::LoadLe64(h + 0x20), v.area.length) << "volume length";
    const uint16_t headerBytes = vexa::LoadLe16(h + 0x30);
    ASSERT_EQ(headerBytes, 0x48);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < headerBytes; i += 2) sum = uint16_t(sum + vexa::LoadLe16(h + i));
    EXPECT_EQ(sum, 0) << "header checksum";
    EXPECT_EQ(uint64_t{vexa::LoadLe32(h + 0x38)} * vexa::LoadLe32(h + 0x3C), v.area.length)
        << "block map";
    EXPECT_EQ(vexa::LoadLe64(h + 0x40), 0u) << "block map end";
    // The volume's file: header checksum, size to the volume's end, valid.
    const uint8_t* file = h + headerBytes;
    uint8_t fileSum = 0;
    for (uint32_t i = 0; i < 0x18; ++i)
      if (i != 0x11 && i != 0x17) fileSum = uint8_t(fileSum + file[i]);
    EXPECT_EQ(fileSum, 0) << "file header checksum";
    EXPECT_EQ(vexa::LoadLe32(file + 0x14) & 0xFFFFFF, v.area.length - headerBytes);
    EXPECT_EQ(file[0x17], 0xF8) << "file state under erase polarity 1";
  }
}

TEST_F(FirmwareArtefacts, PciFunctionsCarryTheirClassAndTheSmbusFunctionDecodesIo) {
  auto* pci = board().Find<vexasim::PciHost>();
  struct Function {
    uint8_t device, function;
    uint32_t classCode;
    const char* what;
  };
  constexpr Function kFunctions[] = {
      {0, 0, 0x060000, "host bridge"},
      {2, 0, 0x030000, "VGA controller"},
      {vexasim::SmbusController::kPciDevice, vexasim::SmbusController::kPciFunction, 0x0C0500,
       "SMBus controller"},
  };
  for (const Function& f : kFunctions)
    EXPECT_EQ(pci->Read32(f.device, f.function, 0x08) >> 8, f.classCode) << f.what;
  const uint32_t smbusCommand = pci->Read32(vexasim::SmbusController::kPciDevice,
                                            vexasim::SmbusController::kPciFunction, 0x04);
  EXPECT_NE(smbusCommand & 0x1, 0u) << "I/O space decode";
  const uint32_t bar =
      pci->Read32(vexasim::SmbusController::kPciDevice, vexasim::SmbusController::kPciFunction,
                  vexasim::SmbusController::kBarOffset);
  EXPECT_EQ(bar & 1u, 1u);
}

int FromBcd(uint8_t bcd) {
  return (bcd >> 4) * 10 + (bcd & 0x0F);
}

TEST_F(FirmwareArtefacts, RealTimeClockTicksWithVirtualTimeInBcd) {
  EXPECT_EQ(Cmos(Cmos::kRegisterB) & 0x04, 0) << "BCD mode";
  EXPECT_NE(Cmos(Cmos::kRegisterB) & 0x02, 0) << "24-hour mode";
  EXPECT_NE(Cmos(Cmos::kRegisterD) & 0x80, 0) << "valid RAM and time";
  EXPECT_EQ(Cmos(Cmos::kRegisterA) & 0x70, 0x20) << "time base running";
  // The first time: 2026-12-31 00:00:00, a Thursday.
  const uint8_t kFirst[][2] = {{0x09, 0x26}, {0x08, 0x12}, {0x07, 0x31},
                               {0x06, 5},    {0x04, 0x00}, {0x32, 0x20}};
  for (const auto& r : kFirst) EXPECT_EQ(Cmos(r[0]), r[1]) << "register " << int(r[0]);
  const int before = FromBcd(Cmos(0x00));
  // Wait for the update as a clock program does: the update-in-progress bit
  // rises, then falls with the new second in the registers.
  int polls = 0;
  while ((Cmos(Cmos::kRegisterA) & Cmos::kUpdateInProgress) == 0 && polls < 5000) ++polls;
  ASSERT_LT(polls, 5000) << "update-in-progress never rose";
  while ((Cmos(Cmos::kRegisterA) & Cmos::kUpdateInProgress) != 0 && polls < 10000) ++polls;
  ASSERT_LT(polls, 10000) << "update-in-progress never fell";
  EXPECT_EQ(FromBcd(Cmos(0x00)), before + 1);
  // A day and an hour later the date has rolled over into the new year.
  board().Clock().Advance((25 * 3600) * 1000ull);
  EXPECT_EQ(Cmos(0x09), 0x27);
  EXPECT_EQ(Cmos(0x08), 0x01);
  EXPECT_EQ(Cmos(0x07), 0x01);
  EXPECT_EQ(Cmos(0x04), 0x01);
  EXPECT_EQ(Cmos(0x06), 6) << "Friday";
}

TEST_F(FirmwareArtefacts, ClockHoldsStillWhileSetAndRunsOnFromTheNewTime) {
  SetCmos(Cmos::kRegisterB, Cmos(Cmos::kRegisterB) | Cmos::kSet);
  const uint8_t kNew[][2] = {{0x00, 0x58}, {0x02, 0x59}, {0x04, 0x23},
                             {0x07, 0x28}, {0x08, 0x02}, {0x09, 0x28}};
  for (const auto& r : kNew) SetCmos(r[0], r[1]);
  board().Clock().Advance(5000);
  EXPECT_EQ(Cmos(0x00), 0x58) << "stopped while SET";
  SetCmos(Cmos::kRegisterB, Cmos(Cmos::kRegisterB) & ~Cmos::kSet);
  board().Clock().Advance(3000);
  // 2028 is a leap year: 23:59:58 on 28 February plus 3 s is 29 February.
  EXPECT_EQ(Cmos(0x07), 0x29);
  EXPECT_EQ(Cmos(0x08), 0x02);
  EXPECT_EQ(Cmos(0x04), 0x00);
  EXPECT_EQ(Cmos(0x02), 0x00);
  EXPECT_EQ(Cmos(0x00), 0x01);
  // The battery keeps the time across a saved and loaded state.
  nlohmann::json state;
  board().Find<vexasim::Cmos>()->SaveState(state);
  UseBoard(vexasim::ReferenceBoardConfig());
  board().Find<vexasim::Cmos>()->LoadState(state);
  EXPECT_EQ(Cmos(0x07), 0x29);
  EXPECT_EQ(Cmos(0x00), 0x01);
}

}  // namespace
}  // namespace vexatest::firmware_artefacts
