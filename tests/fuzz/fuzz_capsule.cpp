// A capsule through FWUX_check_bios_image and, when that passes,
// FWUX_update_bios_firmware, on the simulated board with a fuzzed installed
// image; FWUX_get_bios_image with a fuzzed buffer size.
//
// Input: a run byte (caller, callback, policy), the run flags, the capsule
// header's first 32 bytes, then patches (area, offset, bytes) applied to the
// capsule's image or to the installed image. The capsule buffer is exactly
// the file's size, so the address sanitizer sees any read past it. The
// board lives for the whole process (the library keeps its secure flash
// service mapped); each input starts from the reference image again.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "boards/boards.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "vexa/fwux.h"

namespace {

using vexasim::FlashImageLayout;

// Where patches land: the structures the library reads.
struct Area {
  uint32_t offset;
  uint32_t length;
};
constexpr Area kAreas[] = {
    {0, vexasim::kFlashImageSize},                                          // anywhere
    {FlashImageLayout::kBootEfiRecord - 0x100, 0x400},                      // $BOOTEFI$ record
    {0x1F00000, 0x100000},                                                  // top window
    {0x1290000, 0x40000},                                                   // BSA_ area
    {FlashImageLayout::kBsaRecord - 0x40, 0x100},                           // the BSA_ record
    {FlashImageLayout::kRecordStore, FlashImageLayout::kRecordStoreBytes},  // record store
    {0x1060000, 0x10000},                                                   // record area
    {0x1000000, 0x60},                                                      // volume headers
    {0x1290000, 0x60},
    {0x12D0000, 0x60},
    {0x1CD0000, 0x60},
    {0x1F00000, 0x60},
};

// The firmware here takes any capsule's signature: a fuzzed image is never
// signed, and the library's path past the verification is what is fuzzed.
vexasim::Board& InstallFuzzBoard() {
  vexasim::InstallBoard(
      vexasim::BuildBoard(vexasim::Variant({{"flash_services", {{"verify_signature", false}}}})));
  return vexasim::CurrentBoard();
}

struct Fixture {
  vexasim::Board& board = InstallFuzzBoard();
  vexasim::FlashChip& flash = *board.Find<vexasim::FlashChip>();
  const std::vector<uint8_t>& reference = vexasim::ReferenceFlashImage();
  std::vector<uint8_t> capsule = vexasim::BuildCapsule(reference.data());
  std::vector<uint8_t> pristine_capsule = capsule;
  // Ranges changed in the last run, restored before the next one.
  std::vector<Area> dirty_image, dirty_flash;

  Fixture() {
    board.Log().SetEnabled(false);
    board.SetEchoDebug(false);
  }

  void Restore() {
    for (const Area& a : dirty_image)
      std::memcpy(capsule.data() + a.offset, pristine_capsule.data() + a.offset, a.length);
    for (const Area& a : dirty_flash)
      std::memcpy(flash.Contents() + a.offset, reference.data() + a.offset, a.length);
    dirty_image.clear();
    dirty_flash.clear();
    flash.ClearOperations();
    board.ClearDebug();
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

uint32_t g_nested = 0;
void NestedCall(const FlashStepRecord*) {
  // A call from the progress routine must be refused at once.
  uint8_t dummy[16] = {};
  uint32_t size = sizeof dummy;
  if (FWUX_get_bios_image(dummy, &size) != 0x80000021u) __builtin_trap();
  ++g_nested;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = F();
  f.Restore();
  FuzzedDataProvider in(data, size);
  const uint8_t run = in.ConsumeIntegral<uint8_t>();
  const uint32_t flags = in.ConsumeIntegral<uint32_t>();
  const std::vector<uint8_t> header = in.ConsumeBytes<uint8_t>(32);
  if (!header.empty()) std::memcpy(f.capsule.data(), header.data(), header.size());
  f.dirty_image.push_back({0, 32});

  while (in.remaining_bytes() > 0) {
    const uint8_t where = in.ConsumeIntegral<uint8_t>();
    const Area& area = kAreas[(where & 0x7F) % (sizeof kAreas / sizeof kAreas[0])];
    const uint32_t at = area.offset + in.ConsumeIntegralInRange<uint32_t>(0, area.length - 1);
    const size_t room = vexasim::kFlashImageSize - at;
    const std::vector<uint8_t> bytes =
        in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, room < 64 ? room : 64));
    if (bytes.empty()) break;
    if (where & 0x80) {
      std::memcpy(f.flash.Contents() + at, bytes.data(), bytes.size());
      f.dirty_flash.push_back({at, static_cast<uint32_t>(bytes.size())});
    } else {
      std::memcpy(f.capsule.data() + vexasim::kCapsuleHeaderBytes + at, bytes.data(), bytes.size());
      f.dirty_image.push_back(
          {vexasim::kCapsuleHeaderBytes + at, static_cast<uint32_t>(bytes.size())});
    }
  }

  // Callers: a flashing one, one that hands the capsule to the firmware, one
  // refused.
  static const uint32_t kCallers[] = {0x0000017F, 0x00000101, 0x00000300, 0xFFFFFFFF};
  FWUX_caller_id = kCallers[run & 3];
  const uintptr_t callback = (run & 4) ? reinterpret_cast<uintptr_t>(&NestedCall) : 0;

  uint32_t code = FWUX_check_bios_image(f.capsule.data(), callback, flags);
  if (code == 0 || (run & 8)) code = FWUX_update_bios_firmware(f.capsule.data(), callback, flags);
  if (f.board.Memory().LiveAllocations() != 0) __builtin_trap();
  // Whatever the update wrote is put back before the next input.
  for (const auto& op : f.flash.Operations()) f.dirty_flash.push_back({op.offset, op.length});
  // Both runs carry the installed BSA_ payload and records into the image
  // (at the header's ROM offset, at most 4 KiB in).
  f.dirty_image.push_back({0x1290000, 0x40000 + vexasim::kCapsuleHeaderBytes});
  f.dirty_image.push_back({FlashImageLayout::kRecordStore,
                           FlashImageLayout::kRecordStoreBytes + vexasim::kCapsuleHeaderBytes});

  if (run & 0x10) {
    // A backup into a buffer of a fuzzed size.
    const uint32_t sizes[] = {0, 1, vexasim::kFlashImageSize - 1, vexasim::kFlashImageSize};
    static std::vector<uint8_t> backup;
    backup.resize(sizes[(run >> 5) & 3]);
    uint32_t backup_size = static_cast<uint32_t>(backup.size());
    FWUX_get_bios_image(backup.empty() ? nullptr : backup.data(), &backup_size);
  }
  return 0;
}
