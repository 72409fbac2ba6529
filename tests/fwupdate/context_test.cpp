// The per-call flash context: each failure to set it up returns its own code
// and leaves nothing mapped or allocated but the secure flash service's
// buffers, which stay for the life of the process.
#include <cstring>
#include <nlohmann/json.hpp>

#include "devices/variable_store.h"
#include "fwux_fixture.h"

namespace vexatest::fwux_context {
namespace {

using vexasim::FlashServices;
// Start of the reserved range holding the firmware's published buffers; the cases add a Buffers
// offset to it to pick out the mapping of one buffer.
constexpr uint64_t kReserved = FlashServices::kReservedBase;

struct ContextCase {
  const char* what;
  bool fsvc;  // the firmware publishes its buffer table
  nlohmann::json memoryFaults;
  uint32_t code;
  size_t mappingsLeft;  // the secure flash service's, when it started
  size_t allocationsLeft;
};

nlohmann::json Unmappable(uint64_t address) {
  return {{"unmappable_pages", {address}}};
}

nlohmann::json Refused(uint32_t bytes) {
  return {{"refused_allocations", {bytes}}};
}

// The library's own buffers come from the bottom of the allocation window,
// each in whole pages: the probe (512 bytes) and verification (256 bytes)
// buffers, the 64 KiB chunk buffer, a 256-byte one, then the data buffer.
constexpr uint64_t kAllocatedDataBuffer = vexasim::PhysicalMemory::kAllocationBase + 0x13000;

const ContextCase kContextCases[] = {
    {"flash window", true, Unmappable(0xFE000000), 0x80000021, 0, 0},
    // The top MiB is mapped once more after the whole flash window.
    {"top window", true, {{"failed_page_mappings", {{"0xFFF00000", 2}}}}, 0x80000022, 0, 0},
    {"probe buffer", true, Unmappable(kReserved + FlashServices::Buffers::kProbe), 0x80000023, 0,
     0},
    {"chunk buffer allocation", false, Refused(0x10000), 0x80000023, 0, 0},
    {"data buffer allocation", false, Refused(0x20000), 0x80000024, 4, 4},
    {"command block allocation", false, Refused(0x11), 0x80000025, 4, 4},
    {"data buffer mapping", true, Unmappable(kReserved + FlashServices::Buffers::kDataBuffer),
     0x80000026, 5, 0},
    {"command block mapping", true, Unmappable(kReserved + FlashServices::Buffers::kCommandBlock),
     0x80000027, 5, 0},
    {"allocated data buffer mapping", false, Unmappable(kAllocatedDataBuffer), 0x80000026, 4, 4},
};

TEST_F(FwuxTest, ContextFailuresReleaseEverythingTheyAcquired) {
  // Each case through one of the three calls that open a context, in turn.
  int call = 0;
  for (const ContextCase& c : kContextCases) {
    {
      call = (call + 1) % 3;
      SCOPED_TRACE(testing::Message() << c.what << ", call " << call);
      Fresh({{"flash_services", {{"fsvc", c.fsvc}}}});
      for (const auto& [knob, value] : c.memoryFaults.items())
        board().Memory().MemoryFaults().Set(knob, value);
      uint32_t size = 0x2000000;
      std::vector<uint8_t> backup(call == 2 ? size : 0);
      const uint32_t code = call == 0   ? Check()
                            : call == 1 ? Update()
                                        : lib.get_image(backup.data(), &size);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(Message(), "Driver shell error.");
      EXPECT_EQ(board().Memory().LiveMappings(), c.mappingsLeft);
      EXPECT_EQ(board().Memory().LiveAllocations(), c.allocationsLeft);
      EXPECT_EQ(log().Count(vexasim::AccessKind::kSmi), 0u);
    }
  }
}

TEST_F(FwuxTest, TablePublishingNoDataBufferFailsTheContext) {
  // Translate gives a pointer into the board's memory, so the edits below change the table the
  // library reads.
  uint8_t* table = board().Memory().Translate(kReserved + FlashServices::Buffers::kFsvcTable, 32);
  std::memset(table + 8, 0, 4);
  EXPECT_EQ(Check(), 0x80000024u);
  // The field at offset 8 is still zero here, so both are now missing and the data buffer's code
  // is still the one reported.
  std::memset(table + 12, 0, 4);
  EXPECT_EQ(Check(), 0x80000024u);
  EXPECT_EQ(board().Memory().LiveMappings(), 5u);
}

TEST_F(FwuxTest, FailedServiceStartIsRetriedByTheNextCall) {
  board().Memory().MemoryFaults().Set("unmappable_pages",
                                      {kReserved + FlashServices::Buffers::kVerification});
  ASSERT_EQ(Check(), 0x80000023u);
  board().Memory().MemoryFaults().ClearAll();
  EXPECT_EQ(Check(), 0u);
}

TEST_F(FwuxTest, OnlyTheSecureFlashBuffersOutliveACall) {
  ChangeRegions({"R2"});
  ASSERT_EQ(Check(), 0u);
  EXPECT_EQ(board().Memory().LiveMappings(), 5u);  // table and four buffers
  ASSERT_EQ(Update(kSetFtmActive), 0u);
  EXPECT_EQ(board().Memory().LiveMappings(), 5u);
  EXPECT_EQ(board().Memory().LiveAllocations(), 0u);
}

TEST_F(FwuxTest, FlagVariableWrittenAfterASuccessfulUpdateOnly) {
  const vexasim::Guid kFtm{
      0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};
  auto* store = board().Find<vexasim::VariableStore>();
  std::vector<uint8_t> data;
  uint32_t attributes = 0;
  ASSERT_EQ(CheckAndUpdate(), 0u);
  EXPECT_FALSE(store->Get(u"FTMActiveFlag", kFtm, &data, &attributes));
  ASSERT_EQ(CheckAndUpdate(kSetFtmActive), 0u);
  ASSERT_TRUE(store->Get(u"FTMActiveFlag", kFtm, &data, &attributes));
  EXPECT_EQ(data, std::vector<uint8_t>{1});
  EXPECT_EQ(attributes, 7u);
  store->Remove(u"FTMActiveFlag", kFtm);

  // Without the firmware's table the library brings its own buffers, and
  // releases them again.
  Fresh({{"flash_services", {{"vsrv", false}}}});
  store = board().Find<vexasim::VariableStore>();
  ASSERT_EQ(CheckAndUpdate(kSetFtmActive), 0u);
  EXPECT_TRUE(store->Get(u"FTMActiveFlag", kFtm, &data, &attributes));
  EXPECT_EQ(board().Memory().LiveAllocations(), 0u);
  EXPECT_EQ(board().Memory().LiveMappings(), 5u);

  // A failed block: no flag.
  Fresh({{"flash", {{"faults", {{"write_fails", nlohmann::json::array({"0x1000000"})}}}}}});
  store = board().Find<vexasim::VariableStore>();
  EXPECT_EQ(CheckAndUpdate(kSetFtmActive), 0x80000030u);
  EXPECT_FALSE(store->Get(u"FTMActiveFlag", kFtm, &data, &attributes));

  // A flag the firmware does not take leaves the completed update completed,
  // with a trace of the flag.
  Fresh({{"flash_services", {{"variable_service", false}}}});
  store = board().Find<vexasim::VariableStore>();
  ChangeEveryRegion();
  EXPECT_EQ(CheckAndUpdate(kSetFtmActive), 0u);
  EXPECT_EQ(Message(), "BIOS update successfully completed. ");
  EXPECT_TRUE(HasTrace("run_update_sequence: FTMActiveFlag could not be set\r\n"));
  EXPECT_FALSE(store->Get(u"FTMActiveFlag", kFtm, &data, &attributes));
  EXPECT_EQ(std::memcmp(flash().Contents() + 0x12D0000, Image() + 0x12D0000, 0x9F0000), 0);
}

// --- calls made from the progress routine ---

vexasim::UpdateLibrary* g_nestedLibrary = nullptr;
// Selects the call NestedCall makes: 0 the backup, 1 the check, anything else the update.
uint32_t g_nestedCall = 0;
std::vector<uint32_t> g_nestedResults;
std::vector<uint8_t> g_nestedBuffer;

// The library takes the callback as a plain address, so it cannot capture anything and works
// through the globals above. It can run many times in one update, adding a result each time.
void NestedCall(const FlashStepRecord*) {
  vexasim::UpdateLibrary& lib = *g_nestedLibrary;
  uint32_t size = static_cast<uint32_t>(g_nestedBuffer.size());
  switch (g_nestedCall) {
    case 0:
      g_nestedResults.push_back(lib.get_image(g_nestedBuffer.data(), &size));
      break;
    case 1:
      g_nestedResults.push_back(lib.check(g_nestedBuffer.data(), 0, 0));
      break;
    default:
      g_nestedResults.push_back(lib.update(g_nestedBuffer.data(), 0, 0));
  }
}

TEST_F(FwuxTest, CallFromTheProgressRoutineFailsAtOnceAndChangesNothing) {
  for (uint32_t call : {0u, 1u, 2u}) {
    SCOPED_TRACE(call);
    Fresh();
    ChangeEveryRegion();
    ASSERT_EQ(Check(), 0u);
    g_nestedLibrary = &lib;
    g_nestedCall = call;
    g_nestedResults.clear();
    // 0x2001000 bytes hold a 4 KiB capsule header and the 32 MiB image, enough for a backup as
    // well, so a refusal cannot come from a short buffer. The fill value shows up any write at the
    // header or at the image start.
    g_nestedBuffer.assign(0x2001000, 0x5A);
    const auto callback = reinterpret_cast<uintptr_t>(&NestedCall);
    const size_t mapsBefore = log().Count(vexasim::AccessKind::kMap);
    const uint32_t result = Update(0, callback);
    EXPECT_EQ(result, 0u);
    // The refused inner call must not replace the outer update's message with its own error text.
    EXPECT_EQ(Message(), "BIOS update successfully completed. ");
    // Without this the loop below would pass even if the callback had never run.
    ASSERT_FALSE(g_nestedResults.empty());
    for (uint32_t nested : g_nestedResults) EXPECT_EQ(nested, 0x80000021u);
    EXPECT_EQ(std::memcmp(flash().Contents(), Image(), 0x2000000), 0);
    // The nested calls touched neither the buffer nor the board.
    EXPECT_EQ(g_nestedBuffer[0], 0x5A);
    EXPECT_EQ(g_nestedBuffer[0x1000], 0x5A);
    EXPECT_GT(log().Count(vexasim::AccessKind::kMap), mapsBefore);
    EXPECT_EQ(board().Memory().LiveMappings(), 5u);
    EXPECT_EQ(board().Memory().LiveAllocations(), 0u);
    // The library takes calls again afterwards.
    EXPECT_EQ(Check(), 0u);
  }
}

}  // namespace
}  // namespace vexatest::fwux_context
