// Processor internal voltage items: offset, target and mode of one mailbox
// domain as a block of three sub-items.
#include <cstdio>

#include "cpu_fixture.h"
#include "item_status.h"

namespace vexatest::voltage_items {
namespace {

// Checks the items that read and set a processor voltage domain, using a simulated CPU mailbox.
// The tests place VF words or completion codes in the simulated CPU, call GetBuffer or SetBuffer
// on an item id, and compare the status, buffer words, mailbox requests and trace text. VfWord
// builds both the starting and the expected words, and kDomains holds the ranges that turn
// millivolts into indexes. A variant has to be chosen before LoadProvider, while VF words and
// faults may change between calls.
constexpr uint32_t kReadFivr = 0x14;
constexpr uint32_t kWriteFivr = 0x15;
constexpr uint32_t kEnd = 0xFFFFFFFF;
// 22 words of 4 bytes: three sub-items of 7 words each, then the end word.
constexpr uint32_t kBlockBytes = 88;

struct Domain {
  uint32_t id;
  uint8_t domain;
  // Two's complement cut to 24 bits: 0xFFFC19 is 0x1000000 - 999, so it means -999 with the top
  // byte left zero.
  uint32_t offsetMinimum;  // 24-bit word
  uint32_t offsetCount;
  // The count includes both ends: 1671 values from 250 end at 1920 mV, and 901 from 700 end at
  // 1600 mV.
  uint32_t targetDefault, targetMinimum, targetCount;
  int32_t offsetMinimumMv;
  int32_t targetMinimumMv;
  const char* pairTrace;
};

const Domain kDomains[] = {
    {0x030D0012, 0, 0xFFFC19, 1999, 750, 250, 1671, -999, 250, "*ptr  : 0x%X, *(ptr + 1)  : 0x%X"},
    {0x030D0022, 4, 0, 1000, 300, 700, 901, 0, 700, "*ptr  : 0x%X, *(ptr + 1) : 0x%X"},
    {0x030D0026, 5, 0xFFFC19, 1999, 750, 250, 1671, -999, 250, "*ptr  : 0x%X, *(ptr + 1)  : 0x%X"},
    {0x030D0028, 2, 0xFFFC19, 1999, 750, 250, 1671, -999, 250, "*ptr  : 0x%X, *(ptr + 1)  : 0x%X"},
};

// The VF word for a target in mailbox units, a mode and an 11-bit offset.
constexpr uint32_t VfWord(uint32_t ratio, uint32_t target_units, uint32_t mode,
                          uint32_t offset_field) {
  // The target takes bits 8 to 19, the mode bit 20 and the offset bits 21 to 31. Nothing is
  // masked, so a value too wide for its field would spill into the next. Voltages are in 1/1024 V:
  // 1000 mV is 1024, and -50 mV is -51, stored as 2048 - 51 = 0x7CD.
  return ratio | target_units << 8 | mode << 20 | offset_field << 21;
}

using VoltageItems = ProcessorItemTest;

TEST_F(VoltageItems, BlockOfEveryDomainIsTheThreeSubItemsAndTheEnd) {
  // 1200 mV target (1229 units), mode 1, offset -50 mV (0x7CD), ratio 0x2A.
  for (const Domain& d : kDomains) cpu().SetVf(d.domain, 0, VfWord(0x2A, 1229, 1, 0x7CD));
  // This has to follow the loop, which also gave domain 4 the -50 mV word; offsets of that domain
  // start at 0, so a negative one has no index.
  cpu().SetVf(4, 0, VfWord(0, 1229, 1, 0x033));  // system agent: +50 mV
  LoadProvider();
  for (const Domain& d : kDomains) {
    SCOPED_TRACE(d.id);
    GuardedBuffer buffer(kBlockBytes);
    auto got = GetBuffer(d.id, buffer.data(), buffer.size());
    ASSERT_EQ(got.status, kStatusDone);
    EXPECT_EQ(got.buffer_size, kBlockBytes);
    const int32_t offset_index = (d.domain == 4 ? 50 : -50) - d.offsetMinimumMv;
    // Each group of seven opens with its key (0 offset, 1 target, 2 mode) and current index, and
    // ends with the count. The target index is 1200 - 250 = 950, or 1200 - 700 = 500 for domain 4.
    const uint32_t expected[22] = {0,
                                   static_cast<uint32_t>(offset_index),
                                   0x08000000,
                                   0,
                                   d.offsetMinimum,
                                   1,
                                   d.offsetCount,
                                   1,
                                   1200 - static_cast<uint32_t>(d.targetMinimumMv),
                                   0x08000000,
                                   d.targetDefault,
                                   d.targetMinimum,
                                   1,
                                   d.targetCount,
                                   2,
                                   1,
                                   0x08000000,
                                   0,
                                   0,
                                   1,
                                   2,
                                   kEnd};
    for (size_t w = 0; w < 22; ++w) EXPECT_EQ(buffer.Word(w), expected[w]) << "word " << w;
    char trace[64];
    std::snprintf(trace, sizeof trace, "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x%08X\r\n",
                  d.id);
    EXPECT_TRUE(HasTrace(trace));
  }
  // The core offset of -50 mV is index 949.
  GuardedBuffer buffer(kBlockBytes);
  GetBuffer(0x030D0012, buffer.data(), buffer.size());
  EXPECT_EQ(buffer.Word(1), 949u);
}

// Units are rounded to the nearest millivolt, the minimum is subtracted, and the result stops at 0
// instead of wrapping. 256 units are 250 mV and give 0; 257 are 250.98, rounded to 251, and give
// 1; 1024 in domain 4 give 1000 - 700 = 300.
TEST_F(VoltageItems, TargetAtOrBelowTheMinimumReadsAsNoTarget) {
  struct Case {
    uint32_t id;
    uint8_t domain;
    uint32_t units;
    uint32_t index;
  };
  const Case kCases[] = {{0x030D0012, 0, 0, 0},
                         {0x030D0012, 0, 256, 0},
                         {0x030D0012, 0, 257, 1},
                         {0x030D0022, 4, 717, 0},
                         {0x030D0022, 4, 1024, 300}};
  LoadProvider();
  for (const Case& c : kCases) {
    cpu().SetVf(c.domain, 0, VfWord(0, c.units, 0, 0));
    GuardedBuffer buffer(kBlockBytes);
    ASSERT_EQ(GetBuffer(c.id, buffer.data(), buffer.size()).status, kStatusDone);
    EXPECT_EQ(buffer.Word(8), c.index) << c.units;
  }
}

// The size decides first: null with size 0 counts as too small, while null with the full 88 bytes
// is a failure. 87 is one byte short, to catch a check that is off by one.
TEST_F(VoltageItems, ShortOrMissingBufferIsNeverWritten) {
  LoadProvider();
  for (uint32_t size : {0u, 4u, 87u}) {
    GuardedBuffer buffer(size);
    std::memset(buffer.data(), 0xA5, size);
    auto got = GetBuffer(0x030D0012, size ? buffer.data() : nullptr, size);
    EXPECT_EQ(got.status, kStatusBufferTooSmall) << size;
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(buffer.data()[i], 0xA5) << size;
  }
  // Null with a size: refused without a mailbox request.
  log().Clear();
  EXPECT_EQ(GetBuffer(0x030D0012, nullptr, kBlockBytes).status, kStatusFailed);
  EXPECT_EQ(SetBuffer(0x030D0012, nullptr, 16).status, kStatusFailed);
  EXPECT_TRUE(log().Decoded("mailbox").empty());
}

TEST_F(VoltageItems, FailedVfReadFailsWithoutTouchingTheBuffer) {
  LoadProvider();
  faults().Set("completion_codes", {{"0x10", 0x0E}});
  GuardedBuffer buffer(kBlockBytes);
  std::memset(buffer.data(), 0xA5, kBlockBytes);
  EXPECT_EQ(GetBuffer(0x030D0028, buffer.data(), buffer.size()).status, kStatusFailed);
  EXPECT_EQ(buffer.data()[0], 0xA5);
  EXPECT_TRUE(
      HasTrace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0xE \r\n"));
}

// A write changes the word it has just read: keys 0, 1 and 2 replace their fields, and whatever
// has no pair, such as the ratio 0x2A, keeps its bits.
TEST_F(VoltageItems, PairListSetsOffsetTargetAndModeAndClearsFivrBitThree) {
  struct Case {
    uint32_t id;
    uint8_t domain;
    std::vector<uint32_t> pairs;
    uint32_t vf;  // written
  };
  const uint32_t kBefore = VfWord(0x2A, 1229, 1, 0x7CD);
  // Target index 100 in domain 4 is 700 + 100 = 800 mV, or 819 units. Offset index 0 is -999 mV,
  // or -1023 units, stored as 0x401; index 5000 would be 4001 mV and is held at 999, stored as
  // 0x3FF.
  const Case kCases[] = {
      // offset index 949 = -50 mV, target 1000 mV, mode 0
      {0x030D0012, 0, {0, 949, 1, 750, 2, 0, kEnd}, VfWord(0x2A, 1024, 0, 0x7CD)},
      // target index 0: no target; unknown keys ignored
      {0x030D0028, 2, {7, 5, 1, 0, kEnd}, VfWord(0x2A, 0, 1, 0x7CD)},
      // system agent: index is the offset in mV, target from 700 mV
      {0x030D0022, 4, {0, 50, 1, 100, kEnd}, VfWord(0x2A, 819, 1, 0x033)},
      // an empty list writes back what was read
      {0x030D0026, 5, {kEnd}, kBefore},
      // offsets past the field keep to +-999 mV
      {0x030D0012, 0, {0, 0, kEnd}, VfWord(0x2A, 1229, 1, 0x401)},
      {0x030D0012, 0, {0, 5000, kEnd}, VfWord(0x2A, 1229, 1, 0x3FF)},
  };
  LoadProvider();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    cpu().SetVf(c.domain, 0, kBefore);
    // Bits 2 and 3 are set, so the expected write of 0x04 shows that only bit 3 is cleared.
    cpu().SetFivr(0x0C);
    GuardedBuffer buffer(4 * c.pairs.size());
    buffer.PutWords(c.pairs);
    log().Clear();
    EXPECT_EQ(SetBuffer(c.id, buffer.data(), buffer.size()).status, kStatusDone);
    EXPECT_TRUE(Transactions(log(), "mailbox",
                             {{kReadFivr, 0, 0, 0},
                              {kWriteFivr, 0, 0, 0x04},
                              {kReadVf, c.domain, 0, 0},
                              {kWriteVf, c.domain, 0, c.vf}}));
    EXPECT_EQ(cpu().Vf(c.domain), c.vf);
  }
  EXPECT_TRUE(HasTrace("*ptr  : 0x0, *(ptr + 1) : 0x32\r\n"));
  EXPECT_TRUE(HasTrace("*ptr  : 0x0, *(ptr + 1)  : 0x3B5\r\n"));
}

TEST_F(VoltageItems, UnterminatedPairListStopsAtTheBufferEnd) {
  cpu().SetVf(0, 0, 0);
  LoadProvider();
  // Two pairs and half a third, against the guard page.
  GuardedBuffer buffer(20);
  // The last key, 0, has no value behind it. It must be dropped, leaving the offset field at 0,
  // while the target and mode before it still apply.
  buffer.PutWords({1, 750, 2, 1, 0});
  EXPECT_EQ(SetBuffer(0x030D0012, buffer.data(), buffer.size()).status, kStatusDone);
  EXPECT_EQ(cpu().Vf(0), VfWord(0, 1024, 1, 0));
}

// The target stands before the mode in the list, yet mode 1 keeps it, so the choice rests on the
// mode known after the whole list is read. With mode 0 the target field is written as 0.
TEST_F(VoltageItems, TargetIsDroppedWhenNotFullyUnlockedAndNotAnOverride) {
  UseVariant({{"processor", {{"msr", {{"0x194", "0x0"}}}}}});
  LoadProvider();
  struct Case {
    uint32_t mode;
    uint32_t vf;
  };
  for (const Case& c : {Case{0, VfWord(0, 0, 0, 0)}, Case{1, VfWord(0, 1024, 1, 0)}}) {
    cpu().SetVf(0, 0, 0);
    GuardedBuffer buffer(20);
    buffer.PutWords({1, 750, 2, c.mode, kEnd});
    EXPECT_EQ(SetBuffer(0x030D0012, buffer.data(), buffer.size()).status, kStatusDone);
    EXPECT_EQ(cpu().Vf(0), c.vf) << c.mode;
  }
}

// A failed status does not mean that nothing was written: the FIVR step can fail and the mode bit
// still reaches the VF word.
TEST_F(VoltageItems, FailedFivrReadWritesNoFivrButStillTheVoltages) {
  LoadProvider();
  cpu().SetFivr(0x0C);
  cpu().SetVf(0, 0, 0);
  faults().Set("completion_codes", {{"0x14", 0x11}});
  GuardedBuffer buffer(12);
  buffer.PutWords({2, 1, kEnd});
  log().Clear();
  EXPECT_EQ(SetBuffer(0x030D0012, buffer.data(), buffer.size()).status, kStatusFailed);
  EXPECT_TRUE(Transactions(
      log(), "mailbox", {{kReadFivr, 0, 0x11, 0}, {kReadVf, 0, 0, 0}, {kWriteVf, 0, 0, 1u << 20}}));
  EXPECT_EQ(cpu().Fivr(), 0x0Cu);
  EXPECT_TRUE(HasTrace("GetFivrConfig error!!! error code:0x11 \r\n"));

  // A refused FIVR write is reported the same way.
  faults().Set("completion_codes", {{"0x15", 0x12}});
  EXPECT_EQ(SetBuffer(0x030D0012, buffer.data(), buffer.size()).status, kStatusFailed);
  EXPECT_TRUE(HasTrace("SetFivrConfig error!!! error code:0x12 \r\n"));
  EXPECT_EQ(cpu().Vf(0), 1u << 20);

  // A refused VF write fails the item.
  faults().Set("completion_codes", {{"0x11", 0x13}});
  EXPECT_EQ(SetBuffer(0x030D0012, buffer.data(), buffer.size()).status, kStatusFailed);
  EXPECT_TRUE(
      HasTrace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x13 \r\n"));
}

}  // namespace
}  // namespace vexatest::voltage_items
