// The 32 MiB flash chip of the board as its firmware lays it out: the flash
// descriptor's regions, the firmware volumes and record areas of the
// firmware region, and the regions a firmware update rewrites, in the order
// the update walks them. The simulated chip's image, the tools and the
// board's front panel read the layout from here.
#pragma once

#include <cstdint>

namespace vexasim {

struct FlashArea {
  uint32_t offset;
  uint32_t length;
  constexpr uint32_t end() const { return offset + length; }
};

constexpr uint32_t kFlashChipBytes = 0x02000000u;

// The flash descriptor's regions: the descriptor itself, the management
// engine's firmware and the host firmware (BIOS) in the top 16 MiB. The
// chipset has room for more; the others are unused (base above limit).
constexpr FlashArea kDescriptorArea = {0x0000000, 0x0001000};
constexpr FlashArea kEngineRegion = {0x0001000, 0x0FFF000};
constexpr FlashArea kFirmwareRegion = {0x1000000, 0x1000000};
struct DescriptorRegion {
  const char* name;
  uint32_t index;  // the region's number in the descriptor's region section
  FlashArea area;
};
constexpr DescriptorRegion kDescriptorRegions[] = {
    {"descriptor", 0, kDescriptorArea},
    {"bios", 1, kFirmwareRegion},
    {"me", 2, kEngineRegion},
};
constexpr uint32_t kDescriptorRegionSlots = 16;
// The descriptor's signature and where the chipset looks for it.
constexpr uint32_t kDescriptorSignatureOffset = 0x10;
constexpr uint32_t kDescriptorSignature = 0x0FF0A55A;

// The firmware region, in flash order.
constexpr FlashArea kNvStore = {0x1000000, 0x030000};
constexpr FlashArea kNvStoreSpare = {0x1030000, 0x030000};
constexpr FlashArea kRecordArea = {0x1060000, 0x010000};
constexpr FlashArea kRecordStore = {0x1064000, 0x004000};  // inside the record area
constexpr FlashArea kVendorReserved = {0x1070000, 0x020000};
constexpr FlashArea kR4Area = {0x1090000, 0x200000};
constexpr FlashArea kBsaVolume = {0x1290000, 0x040000};
constexpr FlashArea kMainVolume = {0x12D0000, 0x9F0000};
constexpr FlashArea kR5Area = {0x1CC0000, 0x010000};
constexpr FlashArea kR3Volume = {0x1CD0000, 0x0C0000};
constexpr FlashArea kR2Area = {0x1D90000, 0x170000};
constexpr FlashArea kBootVolume = {0x1F00000, 0x100000};

constexpr FlashArea kBsaArea = kBsaVolume;  // the BSA_ record's volume
constexpr uint32_t kBsaRecordOffset = 0x1291000;
constexpr uint32_t kBootEfiRecordOffset = 0x1F80000;

// Firmware volumes of the firmware region, in flash order; each is one
// volume header and one file over the whole area.
struct FirmwareVolume {
  const char* name;
  FlashArea area;
};
constexpr FirmwareVolume kFirmwareVolumes[] = {
    {"NV store", kNvStore},   {"BSA volume", kBsaVolume},   {"main volume", kMainVolume},
    {"R3 volume", kR3Volume}, {"boot volume", kBootVolume},
};

// The regions an update rewrites, as the update library walks them. R6 is
// the NV store's two halves as one range; R9 (the record area, written whole
// with write-record-area) holds R10 (the record store, merged otherwise).
struct UpdateRegion {
  const char* name;
  FlashArea area;
};
constexpr UpdateRegion kUpdatePlan[] = {
    {"R1", kBootVolume}, {"R2", kR2Area},
    {"R3", kR3Volume},   {"R4", kR4Area},
    {"R5", kR5Area},     {"R6", {kNvStore.offset, kNvStore.length + kNvStoreSpare.length}},
    {"R7", kBsaVolume},  {"R8", kMainVolume},
    {"R9", kRecordArea}, {"R10", kRecordStore},
};

}  // namespace vexasim
