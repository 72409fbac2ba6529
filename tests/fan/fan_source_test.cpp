// Fan temperature sources: host temperatures fed to the fan controllers, the
// multi-source selection with its stored lists, the software temperatures.
#include <gtest/gtest.h>

#include "expect_bus.h"
#include "fan_fixture.h"
#include "item_status.h"

namespace vexatest::fan_source {
namespace {

using vexasim::SuperIo;
using Hwm = std::tuple<uint32_t, uint64_t, uint64_t, uint64_t>;
constexpr uint32_t kEnd = 0xFFFFFFFF;
constexpr uint32_t kSioFanSource = 0x04060022;
constexpr uint32_t kMultiSource = 0x040D002B;
constexpr uint32_t kGpu = 0x0406002C;
constexpr uint32_t kDram = 0x0406002D;
constexpr uint32_t kCpuTemp = 0x06030012;
constexpr uint32_t kBoardTemp = 0x06030020;
constexpr uint32_t kVrmTemp = 0x06030021;

class FanSources : public FanItems {
 protected:
  void SetUp() override {
    FanItems::SetUp();
    LoadProvider();
    Fresh();
  }
  // Sets `id` with `words` in a buffer that ends against a guard page.
  vexasim::ItemResult SetWords(uint32_t id, const std::vector<uint32_t>& words) {
    GuardedBuffer input(words.size() * 4);
    input.PutWords(words);
    return vexasim::ItemHost::Set(Index(id), 0, 0, input.data(), input.size());
  }
  // The stored list `n` as the multi-source GetItem reports it.
  std::vector<uint32_t> List(int32_t n, uint32_t* size = nullptr) {
    GuardedBuffer out(17 * 4);
    const auto r = vexasim::ItemHost::Get(Index(kMultiSource), n, out.data(), out.size());
    EXPECT_EQ(r.status, kStatusDone);
    if (size != nullptr) *size = r.buffer_size;
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < 17 && out.Word(i) != kEnd; ++i) ids.push_back(out.Word(i));
    return ids;
  }
  // Super I/O register 0x28 bit 4 cleared first and set last.
  void ExpectFanControlBracket() {
    const auto all = log().Decoded("superio");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(Transactions(log(), "superio",
                             {{R, 0x07, 0x28, 0x10, 1},
                              {W, 0x07, 0x28, 0x00, 1},
                              {R, 0x07, 0x28, 0x00, 1},
                              {W, 0x07, 0x28, 0x10, 1}}));
  }
};

TEST_F(FanSources, HostTemperaturesFeedTheControllers) {
  sio().SetHwmReg(0x01, 0x00, 0xE3);
  sio().SetHwmReg(0x01, 0x1F, 0x01);
  EXPECT_EQ(SetWords(kSioFanSource, {1, 50, 0, 60, kEnd}).status, kStatusDone);
  EXPECT_EQ(HwmTraffic(), (std::vector<Hwm>{{W, 0x0C, 0x2F, 50},
                                            {R, 0x01, 0x1F, 0x01},
                                            {W, 0x01, 0x1F, 0x00},
                                            {R, 0x01, 0x00, 0xE3},
                                            {W, 0x01, 0x00, 0xEB}}));
  EXPECT_TRUE(HasLine("SW Call SetItem 0x04060022."));
  EXPECT_TRUE(HasLine("Fan 1 Bank = 0x1, Temperature = 50."));
  EXPECT_TRUE(HasLine("Fan 0 Bank = 0x2, Temperature = 60."));
  EXPECT_TRUE(HasLine("Warning: Skip Fan 0 Bank = 0x2 (CPU Fan)."));
  ExpectFanControlBracket();
  EXPECT_TRUE(AllUnderLock(log(), "hwm"));
  ExpectWholeSequences();
}

TEST_F(FanSources, EachFanHasItsInputAndCode) {
  struct Case {
    uint32_t fan;
    uint8_t bank, input, code;
  };
  const Case cases[] = {{1, 0x01, 0x2F, 0x0B},
                        {2, 0x08, 0x35, 0x0B},
                        {3, 0x09, 0x37, 0x0B},
                        {4, 0x0B, 0x3C, 0x1F},
                        {5, 0x0A, 0x39, 0x0B}};
  for (const Case& c : cases) {
    Fresh();
    EXPECT_EQ(SetWords(kSioFanSource, {c.fan, 0x141}).status, kStatusDone);  // low byte 0x41 only
    EXPECT_EQ(sio().HwmReg(0x0C, c.input), 0x41);
    EXPECT_EQ(sio().HwmReg(c.bank, 0x00) & 0x1F, c.code);
    EXPECT_EQ(sio().HwmReg(c.bank, 0x00) & 0xE0, 0x00);
    EXPECT_EQ(sio().HwmReg(c.bank, 0x1F) & 1, 0);
    EXPECT_EQ(HwmTraffic().size(), 5u);
  }
}

TEST_F(FanSources, OddShortAndEmptyInputs) {
  // Three words: a size error, no lock and no hardware.
  EXPECT_EQ(SetWords(kSioFanSource, {1, 50, 2}).status, kStatusDone);
  EXPECT_TRUE(HasLine("Error: Wrong input buffer size = 3."));
  // A buffer of six bytes holds one whole word.
  GuardedBuffer six(6);
  six.PutWords({1, 50});
  EXPECT_EQ(vexasim::ItemHost::Set(Index(kSioFanSource), 0, 0, six.data(), 6).status, kStatusDone);
  EXPECT_TRUE(HasLine("Error: Wrong input buffer size = 1."));
  EXPECT_TRUE(log().Decoded("hwm").empty());
  EXPECT_TRUE(log().Decoded("superio").empty());
  EXPECT_EQ(Mappings(), 0u);
  // A missing buffer with a size is refused outright.
  EXPECT_EQ(vexasim::ItemHost::Set(Index(kSioFanSource), 0, 0, nullptr, 8).status, kStatusFailed);
  EXPECT_EQ(Mappings(), 0u);
}

TEST_F(FanSources, FansPastTheHeadersStopTheLoop) {
  EXPECT_EQ(SetWords(kSioFanSource, {2, 40, 6, 41, 3, 42}).status, kStatusDone);
  EXPECT_EQ(sio().HwmReg(0x0C, 0x35), 40);
  EXPECT_EQ(sio().HwmReg(0x0C, 0x37), 0);  // after the stop
  EXPECT_TRUE(HasLine("Error: Wrong Fan 6 Bank = 0xFF."));
  ExpectFanControlBracket();
}

TEST_F(FanSources, ALockThatCannotBeTakenChangesNothing) {
  lock().FirmwareHoldForever();
  EXPECT_EQ(SetWords(kSioFanSource, {1, 50}).status, kStatusFailed);
  EXPECT_EQ(SetWords(kMultiSource, {2, kCpuTemp}).status, kStatusFailed);  // stored, not programmed
  EXPECT_EQ(List(2), std::vector<uint32_t>{kCpuTemp});
  EXPECT_EQ(Set(kGpu, 55, 0).status, kStatusFailed);
  EXPECT_TRUE(log().Decoded("hwm").empty());
  EXPECT_TRUE(log().Decoded("superio").empty());
  EXPECT_EQ(Get(kGpu).value, 55);  // cached all the same
}

TEST_F(FanSources, MultiSourceProgramsTheController) {
  struct Case {
    std::vector<uint32_t> words;
    uint8_t bank;
    uint8_t source, second, third;  // low five bits; second and third only with multi
    bool multi;
  };
  const Case cases[] = {
      // GPU and CPU on chassis fan 4 (bank 0x0B): the missing third is the default 0x0A.
      {{4, kGpu, kCpuTemp, kEnd}, 0x0B, 0x1F, 0x1C, 0x0A, true},
      // One source: single-source mode.
      {{2, kBoardTemp}, 0x08, 0x01, 0x1F, 0x1F, false},
      {{1, kVrmTemp, kDram, kCpuTemp}, 0x01, 0x03, 0x0B, 0x1C, true},
      // Unmapped sources follow the default code, never 0xFF.
      {{3, 0x12345678, kGpu}, 0x09, 0x1F, 0x0B, 0x1F, true},
      {{5, 0x12345678}, 0x0A, 0x1F, 0x1F, 0x1F, false},
      {{4, 0x06040013}, 0x0B, 0x0A, 0x1F, 0x1F, false},
      // More than three sources: the first one alone.
      {{1, kCpuTemp, kGpu, kDram, kVrmTemp}, 0x01, 0x1C, 0x1F, 0x1F, false},
  };
  for (const Case& c : cases) {
    for (uint8_t reg : {0x00, 0x1D, 0x1E}) sio().SetHwmReg(c.bank, reg, 0xA5);
    sio().SetHwmReg(c.bank, 0x1F, c.multi ? 0x00 : 0x01);
    Fresh();
    EXPECT_EQ(SetWords(kMultiSource, c.words).status, kStatusDone);
    EXPECT_EQ(sio().HwmReg(c.bank, 0x00), 0xA0 | c.source) << std::hex << c.words[1];
    EXPECT_EQ(sio().HwmReg(c.bank, 0x1D), c.multi ? 0xA0 | c.second : 0xA5);
    EXPECT_EQ(sio().HwmReg(c.bank, 0x1E), c.multi ? 0xA0 | c.third : 0xA5);
    EXPECT_EQ(sio().HwmReg(c.bank, 0x1F) & 1, c.multi ? 1 : 0);
    // Bits 7..5 stay as they were: an unmapped code never reaches them.
    for (const Hwm& h : HwmTraffic())
      if (std::get<0>(h) == W && std::get<2>(h) != 0x1F) {
        EXPECT_EQ(std::get<3>(h) & 0xE0, 0xA0u);
      }
    const std::vector<uint32_t> stored(c.words.begin() + 1,
                                       std::find(c.words.begin(), c.words.end(), kEnd));
    EXPECT_EQ(List(static_cast<int32_t>(c.words[0])), stored);
    EXPECT_TRUE(AllUnderLock(log(), "hwm"));
    ExpectWholeSequences();
  }
}

TEST_F(FanSources, MultiSourceInputsWithoutAController) {
  // Fan 0: nothing stored, nothing programmed.
  EXPECT_EQ(SetWords(kMultiSource, {0, kCpuTemp}).status, kStatusDone);
  EXPECT_TRUE(List(0).empty());
  // Fans 6 to 15 have a list but no header: stored, never programmed.
  EXPECT_EQ(SetWords(kMultiSource, {9, kCpuTemp, kGpu}).status, kStatusDone);
  EXPECT_EQ(List(9), (std::vector<uint32_t>{kCpuTemp, kGpu}));
  // Fan 16 and beyond: nothing.
  EXPECT_EQ(SetWords(kMultiSource, {16, kCpuTemp}).status, kStatusDone);
  // The fan alone, and no buffer at all.
  EXPECT_EQ(SetWords(kMultiSource, {3}).status, kStatusDone);
  EXPECT_EQ(vexasim::ItemHost::Set(Index(kMultiSource), 0, 0, nullptr, 8).status, kStatusFailed);
  EXPECT_TRUE(List(3).empty());
  EXPECT_TRUE(log().Decoded("hwm").empty());
  EXPECT_TRUE(log().Decoded("superio").empty());
}

TEST_F(FanSources, MultiSourceReadsBack) {
  uint32_t size = 0;
  EXPECT_TRUE(List(3, &size).empty());
  EXPECT_EQ(size, 0u);
  GuardedBuffer out(4);
  auto r = vexasim::ItemHost::Get(Index(kMultiSource), 16, out.data(), 4);
  EXPECT_EQ(r.status, kStatusDone);
  EXPECT_EQ(r.buffer_size, 4u);
  EXPECT_EQ(out.Word(0), kEnd);
  ASSERT_EQ(SetWords(kMultiSource, {4, kGpu, kCpuTemp}).status, kStatusDone);
  EXPECT_EQ(List(4, &size), (std::vector<uint32_t>{kGpu, kCpuTemp}));
  EXPECT_EQ(size, 8u);
  // Two ids and the terminator need twelve bytes.
  GuardedBuffer eight(8);
  r = vexasim::ItemHost::Get(Index(kMultiSource), 4, eight.data(), 8);
  EXPECT_EQ(r.status, kStatusBufferTooSmall);
  GuardedBuffer twelve(12);
  r = vexasim::ItemHost::Get(Index(kMultiSource), 4, twelve.data(), 12);
  EXPECT_EQ(r.status, kStatusDone);
  EXPECT_EQ(twelve.Word(2), kEnd);
  EXPECT_EQ(vexasim::ItemHost::Get(Index(kMultiSource), 4, nullptr, 12).status, kStatusFailed);
  EXPECT_EQ(vexasim::ItemHost::Get(Index(kMultiSource), 4, nullptr, 0).status,
            kStatusBufferTooSmall);
}

TEST_F(FanSources, ListCountsStayBelowSixteen) {
  std::vector<uint32_t> words = {5};
  for (uint32_t i = 0; i < 15; ++i) words.push_back(kCpuTemp);
  ASSERT_EQ(SetWords(kMultiSource, words).status, kStatusDone);
  EXPECT_EQ(List(5).size(), 15u);
  // Sixteen sources keep the old count: only the first fifteen are replaced.
  words.assign(1, 5);
  for (uint32_t i = 0; i < 16; ++i) words.push_back(kGpu);
  ASSERT_EQ(SetWords(kMultiSource, words).status, kStatusDone);
  EXPECT_EQ(List(5), std::vector<uint32_t>(15, kGpu));
  EXPECT_TRUE(HasTrace("SetSource = FFFFFFFF:\t"));
}

TEST_F(FanSources, SoftwareTemperaturesHoldWhatTheHostSet) {
  for (uint32_t id : {kGpu, kDram}) {
    EXPECT_EQ(Get(id).status, kStatusFailed);
    EXPECT_EQ(Set(id, 55, 0).status, kStatusDone);
    const auto r = Get(id);
    EXPECT_EQ(r.status, kStatusDone);
    EXPECT_EQ(r.value, 55);
  }
  EXPECT_TRUE(log().Decoded("hwm").empty());
  EXPECT_FALSE(lock().HeldByOs());
}

}  // namespace
}  // namespace vexatest::fan_source
