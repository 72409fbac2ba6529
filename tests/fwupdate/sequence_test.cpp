// The region walk: block counts, which regions an update rewrites under each
// flag, POST codes and CMOS marks, the records carried into the new image,
// the step reports, the image read-back and failed blocks.
#include <algorithm>
#include <cstring>

#include "devices/cmos.h"
#include "fwux_fixture.h"
#include "hwaccess/bytes.h"

namespace vexatest::fwux_sequence {
namespace {

using vexasim::FlashChip;
using vexasim::FlashImageLayout;

uint32_t Blocks(const char* name) {
  for (const PlanRegion& r : kPlan)
    if (std::strcmp(r.name, name) == 0) return r.length / 0x1000;
  return 0;
}
uint32_t Blocks(std::initializer_list<const char*> names) {
  uint32_t n = 0;
  for (const char* name : names) n += Blocks(name);
  return n;
}
const std::initializer_list<const char*> kWalked = {"R1",  "R2",  "R3", "R4", "R5",
                                                    "R6a", "R6b", "R7", "R8"};

TEST_F(FwuxTest, CheckCountsEveryBlockAndUpdateCountsDownToZero) {
  ChangeRegions({"R2", "R8"});
  ASSERT_EQ(Check(), 0u);
  // Every region counts as differing in a validation run; the store adds its
  // four blocks because the image has a SICF record.
  EXPECT_EQ(*lib.block_count, static_cast<int32_t>(Blocks(kWalked) + 4));
  EXPECT_TRUE(flash().Operations().empty());

  const uintptr_t callback = RecordingCallback(lib.block_count);
  ASSERT_EQ(Update(0, callback), 0u);
  EXPECT_EQ(*lib.block_count, 0);
  int32_t last = INT32_MAX;
  for (const SeenStep& s : SeenSteps()) {
    EXPECT_LE(s.blockCount, last);
    last = s.blockCount;
  }
  uint32_t writes = 0;
  for (const auto& op : flash().Operations()) writes += op.kind == FlashChip::Operation::kWrite;
  EXPECT_EQ(SeenSteps().back().blockCount, 0);
  EXPECT_EQ(writes, Blocks({"R2", "R6a", "R6b", "R8"}) + 4);
  EXPECT_EQ(WrittenRegions(), (std::set<std::string>{"R2", "R6a", "R6b", "R8", "R10"}));
  EXPECT_EQ(std::memcmp(flash().Contents(), Image(), vexasim::kFlashImageSize), 0);
}

TEST_F(FwuxTest, EqualImageRewritesOnlyTheNvStoreAndTheRecordStore) {
  ASSERT_EQ(CheckAndUpdate(), 0u);
  EXPECT_EQ(WrittenRegions(), (std::set<std::string>{"R6a", "R6b", "R10"}));
  // The NV store was erased whole first (0x1000000..0x1060000), then written.
  const auto& ops = flash().Operations();
  ASSERT_GE(ops.size(), 96u);
  for (size_t i = 0; i < 96; ++i) {
    EXPECT_EQ(ops[i].kind, FlashChip::Operation::kErase);
    EXPECT_EQ(ops[i].offset, 0x1000000u + i * 0x1000);
  }
}

struct FlagCase {
  uint32_t flags;
  std::set<std::string> written;
  bool earlyErase;
  bool clearNv;
};

TEST_F(FwuxTest, FlagsChooseTheRegions) {
  const std::set<std::string> all = {"R1", "R2", "R3", "R4", "R5", "R6a", "R6b", "R7", "R8", "R10"};
  const FlagCase cases[] = {
      {0, all, true, false},
      {kClearNv, all, true, true},
      {kPartial, {"R10"}, false, false},
      {kPartial | kClearNv, {"R6a", "R6b", "R10"}, false, true},
      {kPartial | kReplaceBsa, {"R7", "R10"}, false, false},
      {kPartial | kWriteRecordArea, {"R9", "R10"}, false, false},
      {kWriteRecordArea | kPartial | kClearNv | kReplaceBsa,
       {"R6a", "R6b", "R7", "R9", "R10"},
       false,
       true},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    Fresh();
    ChangeEveryRegion();
    ASSERT_EQ(Check(c.flags), 0u);
    const int32_t counted = *lib.block_count;
    ASSERT_EQ(Update(c.flags), 0u);
    EXPECT_EQ(WrittenRegions(), c.written);
    EXPECT_TRUE(WritesInsidePlan());
    EXPECT_EQ(services().ClearNvPending(), c.clearNv);
    const auto& ops = flash().Operations();
    const bool early = !ops.empty() && ops[0].kind == FlashChip::Operation::kErase &&
                       ops[0].offset == 0x1000000 && ops[1].kind == FlashChip::Operation::kErase;
    EXPECT_EQ(early, c.earlyErase);
    size_t writes = 0;
    for (const auto& op : ops) writes += op.kind == FlashChip::Operation::kWrite;
    EXPECT_EQ(static_cast<int32_t>(writes), counted);
    EXPECT_EQ(*lib.block_count, 0);
  }
}

TEST_F(FwuxTest, RecordAreaFlagWritesSixteenBlocksUnmerged) {
  ASSERT_EQ(CheckAndUpdate(kPartial | kWriteRecordArea), 0u);
  EXPECT_EQ(flash().Operations().size(), 32u);  // 16 erases, 16 writes
  EXPECT_TRUE(services().MergedWrites().empty());
}

TEST_F(FwuxTest, PostCodesAndCmosMarksOfAFullRun) {
  ChangeEveryRegion();
  ASSERT_EQ(CheckAndUpdate(), 0u);
  const std::vector<uint8_t> run = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
                                    0xF6, 0xF7, 0xF9, 0xF8, 0xFE, 0xFF};
  std::vector<uint8_t> expected = run;  // the check run walks the same plan
  expected.insert(expected.end(), run.begin(), run.end());
  EXPECT_EQ(PostCodes(), expected);

  // CMOS 0x6E holds 0x5A from before the first region to after the last.
  std::vector<std::pair<uint64_t, uint64_t>> ports;
  for (const auto& a : log().Entries())
    if (a.kind == vexasim::AccessKind::kPortWrite) ports.push_back({a.address, a.value});
  auto find = [&](std::pair<uint64_t, uint64_t> w, size_t from) {
    for (size_t i = from; i < ports.size(); ++i)
      if (ports[i] == w) return i;
    return ports.size();
  };
  const size_t start = find({0x80, 0xF0}, find({0x80, 0xFF}, 0) + 1);
  const size_t mark = find({0x71, 0x5A}, start);
  EXPECT_EQ(ports[mark - 1], (std::pair<uint64_t, uint64_t>{0x70, 0x6E}));
  EXPECT_LT(mark, find({0x80, 0xF1}, start));
  const auto* cmos = board().Find<vexasim::Cmos>();
  EXPECT_EQ(cmos->Byte(0x6E), 0x00);
  EXPECT_EQ(cmos->Byte(0x78), 0x00);

  Fresh();
  ASSERT_EQ(CheckAndUpdate(kWriteRecordArea), 0u);
  const std::vector<uint8_t> withArea = {0xF0, 0xF6, 0xF7, 0xFA, 0xFF};
  const std::vector<uint8_t> codes = PostCodes();
  EXPECT_EQ(std::vector<uint8_t>(codes.begin() + 12, codes.end()), withArea);
}

TEST_F(FwuxTest, InstalledBsaPayloadIsCarriedIntoTheNewImage) {
  uint8_t* installed = flash().Contents() + FlashImageLayout::kBsaRecord + 8;
  for (uint32_t i = 0; i < FlashImageLayout::kBsaPayloadBytes; ++i) installed[i] = 0xA0 + i;
  const std::vector<uint8_t> payload(installed, installed + FlashImageLayout::kBsaPayloadBytes);
  uint8_t* incoming = Image() + FlashImageLayout::kBsaRecord + 8;

  ASSERT_EQ(Check(), 0u);
  // The check already changed the caller's capsule.
  EXPECT_EQ(std::vector<uint8_t>(incoming, incoming + payload.size()), payload);
  ASSERT_EQ(Update(), 0u);
  EXPECT_EQ(std::memcmp(installed, payload.data(), payload.size()), 0);
  EXPECT_EQ(WrittenRegions(), (std::set<std::string>{"R6a", "R6b", "R10"}));

  // Replaced: the image's own payload lands.
  ResetCapsule();
  incoming = Image() + FlashImageLayout::kBsaRecord + 8;
  ASSERT_EQ(CheckAndUpdate(kReplaceBsa), 0u);
  EXPECT_EQ(std::memcmp(installed, incoming, payload.size()), 0);
  EXPECT_NE(std::memcmp(installed, payload.data(), payload.size()), 0);
}

TEST_F(FwuxTest, BsaPayloadsOfDifferentLengthsKeepTheImagesOwn) {
  const uint8_t before = Image()[FlashImageLayout::kBsaRecord + 8];
  flash().Contents()[FlashImageLayout::kBsaRecord + 8] ^= 0xFF;
  vexa::StoreLe32(flash().Contents() + FlashImageLayout::kBsaRecord + 4, 0x3F);
  ASSERT_EQ(Check(), 0u);
  EXPECT_EQ(Image()[FlashImageLayout::kBsaRecord + 8], before);
}

// Record store helpers for the merge tests.
struct Rec {
  std::string tag;
  std::vector<uint8_t> data;
};
void WriteStore(uint8_t* store, const std::vector<Rec>& records) {
  std::memset(store, 0xFF, FlashImageLayout::kRecordStoreBytes);
  std::memcpy(store, "$RST", 4);
  vexa::StoreLe32(store + 4, 1);
  for (const Rec& r : records)
    vexasim::AppendStoreRecord(
        store, vexa::LoadLe32(reinterpret_cast<const uint8_t*>(r.tag.c_str())), r.data);
}
std::vector<Rec> ReadStore(const uint8_t* store) {
  std::vector<Rec> out;
  uint32_t at = 8;
  while (at + 8 <= FlashImageLayout::kRecordStoreBytes &&
         vexa::LoadLe32(store + at) != 0xFFFFFFFF) {
    const uint32_t n = vexa::LoadLe32(store + at + 4);
    out.push_back({std::string(reinterpret_cast<const char*>(store + at), 4),
                   std::vector<uint8_t>(store + at + 8, store + at + 8 + n)});
    at += 8 + ((n + 3) & ~3u);
  }
  return out;
}
bool operator==(const Rec& a, const Rec& b) {
  return a.tag == b.tag && a.data == b.data;
}

TEST_F(FwuxTest, RecordStoreMergeKeepsInstalledRecordsAndTakesTheNewSicf) {
  uint8_t* installed = flash().Contents() + FlashImageLayout::kRecordStore;
  WriteStore(
      installed,
      {{"MACA", {1, 2, 3, 4, 5, 6}}, {"SICF", {9, 9, 9}}, {"SERN", {'A', 'B', 'C', 'D', 'E'}}});
  std::memcpy(installed, "$OLD", 4);
  uint8_t* incoming = Image() + FlashImageLayout::kRecordStore;
  WriteStore(incoming, {{"NEWR", {7}}, {"SICF", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});

  ASSERT_EQ(CheckAndUpdate(), 0u);
  const std::vector<Rec> merged = {{"MACA", {1, 2, 3, 4, 5, 6}},
                                   {"SERN", {'A', 'B', 'C', 'D', 'E'}},
                                   {"SICF", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
  EXPECT_EQ(ReadStore(installed), merged);
  EXPECT_EQ(std::memcmp(installed, "$OLD", 4), 0);  // the installed header
  const uint32_t end = 8 + 16 + 16 + 20;
  for (uint32_t i = end; i < FlashImageLayout::kRecordStoreBytes; ++i)
    ASSERT_EQ(installed[i], 0xFF) << i;
  // Written with the merged-store bit in the command block.
  EXPECT_EQ(services().MergedWrites(),
            (std::vector<uint32_t>{0x1064000, 0x1065000, 0x1066000, 0x1067000}));
}

TEST_F(FwuxTest, ImageStoreWithoutSicfIsNeitherWrittenNorCounted) {
  WriteStore(Image() + FlashImageLayout::kRecordStore, {{"MACA", {1}}});
  ASSERT_EQ(Check(), 0u);
  EXPECT_EQ(*lib.block_count, static_cast<int32_t>(Blocks(kWalked)));
  ASSERT_EQ(Update(), 0u);
  EXPECT_EQ(WrittenRegions(), (std::set<std::string>{"R6a", "R6b"}));
}

TEST_F(FwuxTest, RecordWalkStopsAtARecordRunningPastTheStore) {
  // Lengths whose padded size would wrap a 32-bit offset back into the store.
  for (uint32_t length : {0xFFFFFFF8u, 0xFFFFFFFDu, 0x3FF9u}) {
    SCOPED_TRACE(length);
    Fresh();
    uint8_t* store = Image() + FlashImageLayout::kRecordStore;
    WriteStore(store, {{"MACA", {1}}, {"SICF", {2}}});
    vexa::StoreLe32(store + 8 + 4, length);  // MACA now claims to run past the end
    ASSERT_EQ(Check(), 0u);
    EXPECT_EQ(*lib.block_count, static_cast<int32_t>(Blocks(kWalked)));  // no SICF found
  }
}

TEST_F(FwuxTest, StepRecordsCarryTheBlockAndItsChecksum) {
  ChangeRegions({"R5"});
  ASSERT_EQ(Check(), 0u);
  const uintptr_t callback = RecordingCallback(lib.block_count);
  ASSERT_EQ(Update(0, callback), 0u);
  // After each region the current record is reported once more: drop the
  // repeats.
  std::vector<SeenStep> steps;
  for (const SeenStep& s : SeenSteps())
    if (steps.empty() || std::memcmp(&steps.back().record, &s.record, sizeof s.record) != 0)
      steps.push_back(s);
  ASSERT_FALSE(steps.empty());
  const uint32_t dataBuffer = static_cast<uint32_t>(vexasim::FlashServices::kReservedBase +
                                                    vexasim::FlashServices::Buffers::kDataBuffer);
  EXPECT_EQ(steps.front().record.command, 0x20);
  EXPECT_EQ(steps.back().record.command, 0x24);
  uint32_t writes = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const FlashStepRecord& r = steps[i].record;
    EXPECT_EQ(r.dataBuffer, dataBuffer);
    if (r.command != 0x23) continue;
    ++writes;
    EXPECT_EQ(r.length, 0x1000u);
    const uint8_t* block = flash().Contents() + r.flashOffset;
    uint32_t sum = 0;
    for (uint32_t w = 0; w < r.length / 4; ++w) sum += vexa::LoadLe32(block + 4 * w);
    EXPECT_EQ(r.checksum, ~sum) << std::hex << r.flashOffset;
    // Each write follows the erase of the same block.
    ASSERT_GT(i, 0u);
    EXPECT_EQ(steps[i - 1].record.command, 0x22);
    EXPECT_EQ(steps[i - 1].record.flashOffset, r.flashOffset);
  }
  EXPECT_EQ(writes, Blocks({"R5", "R6a", "R6b"}) + 4);
}

TEST_F(FwuxTest, NoCallbackMeansNoStepCalls) {
  ChangeEveryRegion();
  ASSERT_EQ(CheckAndUpdate(), 0u);
  EXPECT_EQ(log().Count(vexasim::AccessKind::kStepCallback), 0u);
}

TEST_F(FwuxTest, ImageReadBack) {
  std::vector<uint8_t> buffer(0x2000000 + 16, 0);
  uint32_t size = 0x2000000 - 1;
  EXPECT_EQ(lib.get_image(buffer.data(), &size), 0x80000021u);
  EXPECT_EQ(Message(), "Incorrect bios size in DMI.");
  EXPECT_EQ(log().Count(vexasim::AccessKind::kMap), 0u);

  size = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(lib.get_image(buffer.data(), &size), 0x80001004u);
  EXPECT_EQ(Message(), "BIOS backup is not supported due to security policy.");
  EXPECT_EQ(board().Memory().LiveMappings(), 5u);

  Fresh({{"flash_services", {{"policy_active", false}}}});
  flash().Contents()[0x123456] ^= 1;
  size = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(lib.get_image(buffer.data(), &size), 0u);
  EXPECT_EQ(size, 0x2000000u);
  EXPECT_EQ(Message(), "Image read successfully completed.");
  EXPECT_EQ(std::memcmp(buffer.data(), flash().Contents(), 0x2000000), 0);
  std::vector<uint64_t> smis;
  for (const auto& a : log().Of(vexasim::AccessKind::kSmi)) smis.push_back(a.value);
  EXPECT_EQ(smis, (std::vector<uint64_t>{0x1E, 0x20, 0x24}));
  // Policy not active: every run is refused.
  EXPECT_EQ(Check(), 0x80001002u);
}

struct FailedBlockCase {
  const char* fault;
  uint32_t offset;
  uint8_t postCode;
};

TEST_F(FwuxTest, FailedBlockGoesOnButTheRunReportsTheFailure) {
  const FailedBlockCase cases[] = {{"erase_fails", 0x1CD5000, 0xCC},
                                   {"write_fails", 0x1CD5000, 0xDD}};
  for (const FailedBlockCase& c : cases) {
    SCOPED_TRACE(c.fault);
    Fresh({{"flash", {{"faults", {{c.fault, nlohmann::json::array({c.offset})}}}}}});
    ChangeRegions({"R3", "R8"});
    ASSERT_EQ(Check(), 0u);
    EXPECT_EQ(Update(), 0x80000030u);
    EXPECT_EQ(Message(), "Flash erase or write failed.");
    EXPECT_EQ(*lib.block_count, 0);
    const std::vector<uint8_t> codes = PostCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), c.postCode), 1);
    EXPECT_EQ(codes.back(), 0xFF);
    // Later blocks and regions were still written.
    EXPECT_EQ(std::memcmp(flash().Contents() + 0x1CD6000, Image() + 0x1CD6000, 0xBA000), 0);
    EXPECT_EQ(std::memcmp(flash().Contents() + 0x12D0000, Image() + 0x12D0000, 0x9F0000), 0);
    EXPECT_EQ(WrittenRegions(), (std::set<std::string>{"R3", "R6a", "R6b", "R8", "R10"}));
  }
}

TEST_F(FwuxTest, UpdatedFlashSurvivesTheBoardsSavedState) {
  const std::vector<uint8_t> demo = vexasim::DemoFlashImage();
  Capsule() = vexasim::BuildCapsule(demo.data());
  ASSERT_EQ(CheckAndUpdate(), 0u);
  nlohmann::json state;
  board().SaveState(state);
  EXPECT_LT(state.dump().size(), 200000u);  // differences only
  // The image as written: the demo image with the installed records merged in.
  const std::vector<uint8_t> written(Image(), Image() + demo.size());
  UseFwVariant({});
  EXPECT_NE(std::memcmp(flash().Contents(), written.data(), written.size()), 0);
  board().LoadState(state);
  EXPECT_EQ(std::memcmp(flash().Contents(), written.data(), written.size()), 0);
  EXPECT_EQ(vexasim::ReadBootEfi(flash().Contents()).version, "04.12");
}

}  // namespace
}  // namespace vexatest::fwux_sequence
