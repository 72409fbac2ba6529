// Malformed capsules and installed images, chosen at random from a fixed
// seed: no run may crash, read outside the capsule (allocated to its exact
// size, so the address sanitizer sees any overrun) or the flash window, or
// write the flash outside its update regions.
#include <cstring>
#include <random>

#include "fwux_fixture.h"
#include "hwaccess/bytes.h"

namespace vexatest::fwux_robustness {
namespace {

using vexasim::FlashImageLayout;

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}
  uint32_t Next(uint32_t bound) {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(rng_);
  }
  uint32_t Word() {
    static const uint32_t kEdges[] = {0,          1,          3,          4,         0x3FF8,
                                      0x3FFC,     0x4000,     0x3FFFF,    0x40000,   0x7FFFFFFF,
                                      0xFFFFFFF8, 0xFFFFFFFC, 0xFFFFFFFD, 0xFFFFFFFF};
    return Next(2) ? kEdges[Next(sizeof kEdges / 4)] : static_cast<uint32_t>(rng_());
  }

  // The capsule header: GUID bytes, sizes, the ROM image offset.
  void Header(uint8_t* capsule) {
    switch (Next(6)) {
      case 0:
        capsule[Next(16)] ^= 1 << Next(8);
        break;
      case 1:
        vexa::StoreLe32(capsule + 16, Next(2) ? 0x1000 : Word());
        break;
      case 2:
        vexa::StoreLe32(capsule + 24, Next(2) ? 0x2001000 : Word());
        break;
      default: {
        const uint16_t offsets[] = {0,      1,      0xFFF,  0x1000,
                                    0x1001, 0x8000, 0xFFFF, static_cast<uint16_t>(rng_())};
        const uint16_t o = offsets[Next(8)];
        std::memcpy(capsule + 28, &o, 2);
      }
    }
  }

  // A record store: records with random tags and lengths, some running off
  // the end of the area.
  void Store(uint8_t* store) {
    if (Next(3) == 0) std::memset(store + 8, Next(2) ? 0x00 : 0xFF, 0x4000 - 8);
    uint32_t at = 8;
    const char* tags[] = {"SICF", "MACA", "SERN", "\xFF\xFF\xFF\xFF"};
    for (int n = Next(6); n > 0 && at + 8 <= 0x4000; --n) {
      std::memcpy(store + at, tags[Next(4)], 4);
      const uint32_t length = Next(3) == 0 ? Word() : Next(0x1000);
      vexa::StoreLe32(store + at + 4, length);
      at += 8 + (length & 0xFFF & ~3u);
    }
    if (Next(2)) {  // a record right at the end
      const uint32_t end = 0x4000 - 4 - 4 * Next(4);
      std::memcpy(store + end, "SICF", 4);
    }
  }

  // BSA_ records put before the original one in both areas, with one
  // length for both (so that the payload is copied): ordinary, near the end
  // of the area, or wrapping a 32-bit offset; or a record at the very end of
  // an area.
  void Bsa(uint8_t* imageArea, uint8_t* installedArea) {
    const uint32_t lengths[] = {0x40, 0x3F7F8, 0xFFFFFFF8, 0xFFFFFFFC, Word(), Word()};
    const uint32_t length = lengths[Next(6)];
    for (uint8_t* area : {imageArea, installedArea}) {
      const uint32_t at = Next(4) ? 0x800 + 4 * Next(16) : 0x40000 - 4 - Next(16);
      std::memcpy(area + at, "BSA_", 4);
      if (at + 8 <= 0x40000) vexa::StoreLe32(area + at + 4, length);
    }
  }

 private:
  std::mt19937 rng_;
};

TEST_F(FwuxTest, MalformedCapsulesAndImagesAreSafe) {
  const uint32_t kFlags[] = {0,
                             kPartial,
                             kPartial | kClearNv | kReplaceBsa,
                             kWriteRecordArea,
                             kPartial | kSkipFvCheck,
                             kSkipBoardChecks | kPartial};
  Mutator m(20261222);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Fresh();
    std::vector<uint8_t>& capsule = Capsule();  // exactly the file's size
    uint8_t* installed = flash().Contents();
    uint8_t* image = capsule.data() + 0x1000;
    // Each round breaks one kind of structure for sure, sometimes more.
    const uint32_t kinds = 1 + m.Next(2);
    for (uint32_t k = 0, kind = round % 5; k < kinds; ++k, kind = m.Next(5)) {
      switch (kind) {
        case 0:
          m.Header(capsule.data());
          break;
        case 1:
          m.Store(image + FlashImageLayout::kRecordStore);
          break;
        case 2:
          m.Store(installed + FlashImageLayout::kRecordStore);
          break;
        default:
          m.Bsa(image + 0x1290000, installed + 0x1290000);
          break;
      }
    }
    if (m.Next(4) == 0)  // a marker at the very end of the top window
      std::memcpy(installed + 0x2000000 - 9 - m.Next(100), "$BOOTEFI$", 9);
    const uint32_t flags = m.Next(2) ? 0 : kFlags[m.Next(sizeof kFlags / 4)];
    const uint32_t checked = lib.check(capsule.data(), 0, flags);
    if (checked == 0) lib.update(capsule.data(), 0, flags);
    EXPECT_TRUE(WritesInsidePlan());
    EXPECT_EQ(board().Memory().LiveMappings(), 5u);
    EXPECT_EQ(board().Memory().LiveAllocations(), 0u);
  }
}

}  // namespace
}  // namespace vexatest::fwux_robustness
