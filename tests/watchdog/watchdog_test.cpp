// "Watch Dog Timer" against the Super I/O model: the registers it writes.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "devices/superio.h"
#include "expect_bus.h"
#include "item_status.h"

namespace vexatest::watchdog {
namespace {

using vexasim::SuperIo;
// Sets the watchdog item and compares the exact sequence of Super I/O accesses: two
// read-modify-write pairs, then the timer. Registers are seeded for each case and the log is
// cleared just before Set, so it holds that call alone.
constexpr uint32_t R = SuperIo::kRead;
constexpr uint32_t W = SuperIo::kWrite;
constexpr uint32_t kWatchdog = 0x11060007;

class Watchdog : public ProviderFixture {
 protected:
  // Looks the device up on the current board at each call; the board must contain one, as the
  // result is dereferenced.
  SuperIo& sio() { return *board().Find<SuperIo>(); }
};

TEST_F(Watchdog, RegistersWithItsDescriptor) {
  LoadProvider();
  const ItemInfo info = Info(kWatchdog);
  EXPECT_STREQ(info.caption, "Watch Dog Timer");
  EXPECT_EQ(info.flags, 0x08000000u);
  EXPECT_EQ(info.defaultValue, 0);
  EXPECT_EQ(info.count, 0);
  const auto ids = RegisteredIds();
  const auto at = std::find(ids.begin(), ids.end(), 0x110600A0u);
  ASSERT_NE(at, ids.end());
  EXPECT_EQ(*(at + 1), kWatchdog);
}

TEST_F(Watchdog, ArmsAndDisarmsWithTheLowByte) {
  struct Case {
    int32_t value;
    uint8_t f0Before, f0After, enableBefore, enableAfter, timer;
  };
  // Arming turns bits 3 and 4 of register 0xF0 into 1 and 0 and sets bit 4 of 0x30: 0xF7 becomes
  // 0xEF, 0x02 becomes 0x12. Disarming clears all three, and the other bits survive.
  const Case cases[] = {
      {0x105, 0xF7, 0xEF, 0x02, 0x12, 5},  // only the low byte 5 is used
      {0, 0xFF, 0xE7, 0xFF, 0xEF, 0},
      {0x100, 0x08, 0x00, 0x10, 0x00, 0},  // low byte 0 disarms
      {0xFF, 0x00, 0x08, 0x00, 0x10, 0xFF},
  };
  LoadProvider();
  for (const Case& c : cases) {
    sio().SetReg(0x0D, 0xF0, c.f0Before);
    sio().SetReg(0x08, 0x30, c.enableBefore);
    log().Clear();
    const auto r = Set(kWatchdog, c.value, 0);
    EXPECT_EQ(r.status, kStatusDone);
    // The order counts too: the timer is written last, even when it is 0.
    EXPECT_TRUE(Transactions(log(), "superio",
                             {{R, 0x0D, 0xF0, c.f0Before, 0},
                              {W, 0x0D, 0xF0, c.f0After, 0},
                              {R, 0x08, 0x30, c.enableBefore, 0},
                              {W, 0x08, 0x30, c.enableAfter, 0},
                              {W, 0x08, 0xF9, c.timer, 0}}))
        << std::hex << c.value;
    EXPECT_EQ(sio().WatchdogEnabled(), c.timer != 0);
    EXPECT_EQ(sio().Violations(), 0u);
  }
  // The item can only be set; reading is refused even after successful sets.
  EXPECT_EQ(Get(kWatchdog).status, kStatusNotSupported);
}

}  // namespace
}  // namespace vexatest::watchdog
