// ACPI discovery, the global lock and the variable service as the
// deliverables use them, against the simulated firmware.
#include "hwaccess/acpi.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "devices/acpi_tables.h"
#include "devices/global_lock.h"
#include "devices/variable_service.h"
#include "devices/variable_store.h"
#include "hwaccess/bytes.h"

namespace {

using vexasim::AccessKind;
using vexasim::AcpiTables;
using vexasim::GlobalLock;
using vexasim::VariableService;

// Drives ACPI discovery, the variable service and the global lock against a simulated board, and
// judges them by what the board recorded: its access log, the requests, the stored fields and the
// mappings still live. The tested code caches what discovery found, outside the fixture, so
// AcpiTest makes it forget on every change of board; otherwise a test could use addresses from the
// previous one. The lock tests run on the board's clock, which sleeping moves forward, so long
// waits cost little real time. Tests that count accesses often clear the log just before the step
// in question.
const uint8_t* Bytes(const vexasim::Guid& guid) {
  return reinterpret_cast<const uint8_t*>(&guid);
}

TEST(AmlNamedDword, FindsTheFirstNameWhoseValueFitsWithEachCallersRule) {
  struct Case {
    std::string aml;
    bool after_name_op;
    int32_t expected;
  };
  // The prefix byte 0x0C announces a 32-bit constant in AML, and the four bytes after it are
  // little-endian, giving 0x11223344.
  const std::string value = std::string("\x0C\x44\x33\x22\x11", 5);
  // The expected number is the offset of the name's first letter, not of the NameOp byte 0x08
  // before it. In the row expecting 10, the first RAMB and its value take 4 + 5 bytes and the
  // NameOp one more; that first one is passed over because nothing declares it.
  const Case kCases[] = {
      {"\x08RAMB" + value, true, 1},
      {"\x08RAMB" + value, false, 1},
      {"RAMB" + value, false, 0},
      {"RAMB" + value, true, -1},                       // no NameOp before it
      {"xRAMB" + value, true, -1},                      // another byte before it
      {"\x08RAMB" + value.substr(0, 4), true, -1},      // value runs past the end
      {"RAMB" + value.substr(0, 4), false, -1},         //
      {"RAMX\x08RAMB" + value, false, 5},               // first full match
      {"RAMB" + value + "\x08RAMB" + value, true, 10},  // the first declared one
      {"\x08RAMA" + value + "\x08RAMB" + value, true, 11},
      {"", false, -1},
  };
  for (const auto& c : kCases) {
    // Exactly sized copies, so reading past the block is caught.
    std::unique_ptr<uint8_t[]> aml(new uint8_t[c.aml.size() + 1]);
    std::memcpy(aml.get(), c.aml.data(), c.aml.size());
    const int32_t at = vexa::FindAmlNamedDword(aml.get(), static_cast<uint32_t>(c.aml.size()),
                                               "RAMB", c.after_name_op);
    EXPECT_EQ(at, c.expected) << c.aml.size() << " " << c.after_name_op;
    if (at >= 0) {
      // The value starts 5 bytes after the match: 4 for the name and 1 for the prefix.
      EXPECT_EQ(vexa::LoadLe32(aml.get() + at + 5), 0x11223344u);
    }
  }
}

class AcpiTest : public vexatest::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    vexa::AcpiForgetDiscovery();
  }
  // Forgetting comes after the switch, so that nothing found on the former board remains.
  void UseVariant(const nlohmann::json& patch) {
    BoardFixture::UseVariant(patch);
    vexa::AcpiForgetDiscovery();
  }
  // These accessors dereference what Find returns, so the board in use must have the device.
  AcpiTables& acpi() { return *board().Find<AcpiTables>(); }
  GlobalLock& lock() { return *board().Find<GlobalLock>(); }
  VariableService& service() { return *board().Find<VariableService>(); }
  // Each write to port 0xB2 raises one SMI, which hands a request to the firmware. A call that
  // gives up earlier adds none.
  size_t Smis() { return log().Of(AccessKind::kPortWrite, 0xB2).size(); }
  // A failed read also gives 0, just as a stored zero would, so the failure tests check Smis as
  // well.
  uint32_t ReadOcmr(uint32_t offset, uint32_t size) {
    return vexa::ReadVariableField(u"VARSTORE_OCMR_SETTINGS_NAME", Bytes(vexasim::kOcmrGuid),
                                   offset, size);
  }
};

TEST_F(AcpiTest, ReadRequestCarriesFieldCommandGuidAndName) {
  board().Find<vexasim::VariableStore>()->WriteField(u"VARSTORE_OCMR_SETTINGS_NAME",
                                                     vexasim::kOcmrGuid, 0x35, 1, 0xA5);
  EXPECT_EQ(ReadOcmr(0x35, 1), 0xA5u);

  const auto& block = service().LastBlock();
  // The block starts with four 32-bit words: offset, size, value and command. The GUID follows at
  // byte 16 and the UTF-16 name at byte 32. Command 0x80000006 reads a field and 0x80000007 writes
  // one.
  uint32_t words[4];
  std::memcpy(words, block.data(), sizeof words);
  EXPECT_EQ(words[0], 0x35u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[2], 0u);
  EXPECT_EQ(words[3], 0x80000006u);
  // Written out byte by byte instead of taken from kOcmrGuid, so a change to that constant or its
  // memory layout fails here.
  const uint8_t guid[16] = {0x74, 0xB8, 0xA3, 0xA3, 0x36, 0x76, 0x82, 0x41,
                            0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3};
  EXPECT_EQ(std::memcmp(block.data() + 16, guid, 16), 0);
  const std::string name = "VARSTORE_OCMR_SETTINGS_NAME";
  for (size_t i = 0; i < name.size(); ++i) {
    EXPECT_EQ(block[32 + 2 * i], name[i]) << i;
    EXPECT_EQ(block[33 + 2 * i], 0) << i;
  }
  // The name has 27 letters, so from byte 32 + 54 = 86 on everything must be zero, the name's
  // terminator included.
  for (size_t i = 32 + 2 * name.size(); i < block.size(); ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_EQ(Smis(), 1u);
}

TEST_F(AcpiTest, WriteRequestStoresTheFieldAndReadsNothingBack) {
  vexa::WriteVariableField(u"Setup", Bytes(vexasim::kSetupGuid), 0xD03, 1, 1);
  ASSERT_EQ(service().Requests().size(), 1u);
  const auto& r = service().Requests()[0];
  EXPECT_EQ(r.command, 0x80000007u);
  EXPECT_EQ(r.value, 1u);
  EXPECT_TRUE(r.known);
  uint32_t stored = 0;
  board().Find<vexasim::VariableStore>()->ReadField(u"Setup", vexasim::kSetupGuid, 0xD03, 1,
                                                    &stored);
  EXPECT_EQ(stored, 1u);
  // One mapping of the 64 KiB buffer for a write, two for a read.
  EXPECT_EQ(log().Of(AccessKind::kMap, service().BufferAddress()).size(), 1u);
  log().Clear();
  ReadOcmr(0, 1);
  EXPECT_EQ(log().Of(AccessKind::kMap, service().BufferAddress()).size(), 2u);
}

TEST_F(AcpiTest, RequestRecordKeepsTheRecentRequestsWithinItsBound) {
  // Far more requests than the record may hold, so it must have dropped old ones, while
  // RequestCount still counts them all.
  constexpr uint32_t kRequests = 3 * VariableService::kRequestRecordLimit + 7;
  for (uint32_t i = 0; i < kRequests; ++i) ReadOcmr(i % 0x400, 1);
  EXPECT_EQ(service().RequestCount(), kRequests);
  ASSERT_LE(service().Requests().size(), VariableService::kRequestRecordLimit);
  // Anything from half the bound up to the bound is accepted, which leaves open how many entries
  // are dropped at a time.
  ASSERT_GE(service().Requests().size(), VariableService::kRequestRecordLimit / 2);
  // Oldest first, up to the last one made.
  const auto& kept = service().Requests();
  // The offsets number the requests, so kept[i] must be request kRequests - size + i; the last
  // entry is request kRequests - 1.
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(kept[i].offset, (kRequests - kept.size() + i) % 0x400) << i;
}

TEST_F(AcpiTest, DiscoveryRunsOnceAndAgainAfterAFailure) {
  // The BIOS area cannot be mapped at first: no RSDP, no buffer, no SMI.
  vexasim::Faults& faults = board().Find<vexasim::AcpiTables>()->DeviceFaults();
  faults.Set("unmappable_pages", {0xE0000});
  EXPECT_EQ(ReadOcmr(0x452, 2), 0u);
  EXPECT_EQ(Smis(), 0u);
  // All ones means that no buffer was found. This failure must not be cached, or the read after
  // the fault is cleared would still give 0.
  EXPECT_EQ(vexa::FindVariableBuffer(), 0xFFFFFFFFu);

  faults.Clear("unmappable_pages");
  log().Clear();
  board().Find<vexasim::VariableStore>()->WriteField(u"VARSTORE_OCMR_SETTINGS_NAME",
                                                     vexasim::kOcmrGuid, 0x452, 2, 0x1234);
  EXPECT_EQ(ReadOcmr(0x452, 2), 0x1234u);
  EXPECT_EQ(Smis(), 1u);
  // The area is mapped once more, so the search was repeated, and only once for the whole read.
  EXPECT_EQ(log().Of(AccessKind::kMap, 0xE0000).size(), 1u);

  // Cached now: the next call maps only the buffer.
  log().Clear();
  ReadOcmr(0x452, 2);
  for (const auto& access : log().Of(AccessKind::kMap))
    EXPECT_EQ(access.address, service().BufferAddress());
}

struct MissingPieceCase {
  const char* name;
  nlohmann::json patch;
};

class AcpiMissingPiece : public AcpiTest, public ::testing::WithParamInterface<MissingPieceCase> {};

// The way to the buffer leads from the RSDP to the tables and there to the name RAMB. Each variant
// breaks one link, and both must end alike: reads give 0, writes do nothing and no mapping is left
// behind.
TEST_P(AcpiMissingPiece, ServiceReadsZeroAndRaisesNoSmi) {
  UseVariant(GetParam().patch);
  EXPECT_EQ(vexa::FindVariableBuffer(), 0xFFFFFFFFu);
  EXPECT_EQ(ReadOcmr(0x30, 1), 0u);
  vexa::WriteVariableField(u"Setup", Bytes(vexasim::kSetupGuid), 2, 1, 1);
  EXPECT_EQ(Smis(), 0u);
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, AcpiMissingPiece,
    ::testing::Values(
        MissingPieceCase{"NoRsdp", {{"acpi", {{"faults", {{"rsdp_missing", true}}}}}}},
        MissingPieceCase{"NoRamb", {{"variable_service", {{"publish_ramb", false}}}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(AcpiTest, SystemFirmwareTableIsUsedWithoutTouchingPhysicalMemory) {
  std::vector<uint8_t> fadt(vexa::kFadtCopyBytes);
  ASSERT_EQ(vexa::AcpiReadTable(vexa::kSignatureFacp, fadt.data(), vexa::kFadtCopyBytes), 1u);
  EXPECT_EQ(log().Count(AccessKind::kMap), 0u);
  EXPECT_EQ(log().Count(AccessKind::kFirmwareTable), 1u);
  EXPECT_EQ(std::memcmp(fadt.data(), "FACP", 4), 0);
  EXPECT_EQ(vexa::AcpiPm1EventPort(), 0x1800u);
  // Counted again after the port lookup, which must not fall back to physical memory either.
  EXPECT_EQ(log().Count(AccessKind::kMap), 0u);
}

TEST_F(AcpiTest, SystemFirmwareTableTooLargeForTheBufferIsNotReportedAsRead) {
  // The table has 244 bytes and cannot fit in 64. The fill byte 0xEE shows that the buffer was
  // left alone, so a caller cannot take a partial table for a whole one.
  std::vector<uint8_t> small(64, 0xEE);
  EXPECT_EQ(vexa::AcpiReadTable(vexa::kSignatureFacp, small.data(), 64), 0u);
  EXPECT_EQ(small[0], 0xEE);
}

TEST_F(AcpiTest, WithoutSystemFirmwareTableTheTableIsCopiedFromMemory) {
  UseVariant({{"system", {{"firmware_table_function", false}}}});
  // The fill byte makes the end of the copy visible: bytes 0 to 243 come from the table and byte
  // 244 must still be 0xEE.
  std::vector<uint8_t> fadt(vexa::kFadtCopyBytes, 0xEE);
  ASSERT_EQ(vexa::AcpiReadTable(vexa::kSignatureFacp, fadt.data(), vexa::kFadtCopyBytes), 1u);
  EXPECT_EQ(log().Count(AccessKind::kFirmwareTable), 0u);
  EXPECT_GT(log().Count(AccessKind::kMap), 0u);
  std::vector<uint8_t> in_memory(244);
  board().Memory().Read(acpi().FadtAddress(), in_memory.data(), in_memory.size());
  EXPECT_TRUE(std::equal(in_memory.begin(), in_memory.end(), fadt.begin()));
  // Only the table's own length is copied.
  EXPECT_EQ(fadt[244], 0xEE);
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
  EXPECT_EQ(vexa::AcpiPm1EventPort(), 0x1800u);
}

TEST_F(AcpiTest, FadtWithAnotherSignatureIsFoundThroughItsDsdtLink) {
  UseVariant({{"acpi", {{"fadt_signature", "FACQ"}}}});
  // The search for FACP succeeds although the table calls itself FACQ. The next check shows that
  // this fallback does not apply to other signatures, which still give 0 when absent.
  EXPECT_EQ(vexa::AcpiFindTable(vexa::kSignatureFacp), acpi().FadtAddress());
  EXPECT_EQ(vexa::AcpiFindTable(vexa::AcpiSignature('A', 'P', 'I', 'C')), 0u);
  EXPECT_EQ(vexa::FindVariableBuffer(), service().BufferAddress());
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
}

struct RsdtCase {
  uint32_t extra_entries;
  // With 255 extra entries the FADT is still within the mapped part; with 256 it falls just
  // outside and is not found.
  bool fadt_found;  // the FADT entry comes after the extra ones
};

class AcpiLongRsdt : public AcpiTest, public ::testing::WithParamInterface<RsdtCase> {};

TEST_P(AcpiLongRsdt, EntriesBeyondTheMappedPartAreNotRead) {
  UseVariant({{"acpi", {{"extra_rsdt_entries", GetParam().extra_entries}}}});
  EXPECT_EQ(vexa::AcpiFindTable(vexa::kSignatureFacp),
            GetParam().fadt_found ? acpi().FadtAddress() : 0u);
  // Tables listed past the mapped 0x424 bytes of the RSDT are never looked at.
  const uint32_t entries = (board().Memory().Read32(acpi().RsdtAddress() + 4) - 36) / 4;
  // The mapped 0x424 bytes are a 36-byte header and 256 entries of 4 bytes, so index 256 is the
  // first one outside. For a shorter table the loop has nothing to check.
  for (uint32_t i = 256; i < entries; ++i) {
    const uint32_t unlisted = board().Memory().Read32(acpi().RsdtAddress() + 36 + 4 * i);
    EXPECT_TRUE(log().Of(AccessKind::kMap, unlisted).empty()) << i;
  }
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AcpiLongRsdt,
                         ::testing::Values(RsdtCase{0, true}, RsdtCase{255, true},
                                           RsdtCase{256, false}, RsdtCase{600, false}));

// --- the global lock ---

class GlobalLockTest : public AcpiTest {
 protected:
  // Bit 1 means owned and bit 0 means that the other side is waiting: 0x0 is free, 0x2 is held and
  // 0x3 is held with a release asked for.
  uint32_t Word() { return lock().LockWord(); }
  size_t Signals() { return lock().Signals().size(); }
};

TEST_F(GlobalLockTest, FreeLockIsTakenAtOnceAndReleasedWithoutSignal) {
  ASSERT_EQ(vexa::AcquireGlobalLock(vexa::kGlobalLockAttempts), 1u);
  EXPECT_EQ(Word(), 0x2u);
  EXPECT_EQ(log().Count(AccessKind::kSleep), 0u);
  vexa::ReleaseGlobalLock();
  EXPECT_EQ(Word(), 0x0u);
  EXPECT_EQ(Signals(), 0u);
  // The release register is written only for a waiting firmware, so here it stays untouched.
  EXPECT_EQ(log().Of(AccessKind::kPortWrite, 0x1830).size(), 0u);
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
}

TEST_F(GlobalLockTest, OwnedLockIsTakenAsSoonAsTheFirmwareReleasesIt) {
  lock().FirmwareHold(40);
  const uint64_t start = board().Clock().NowMs();
  ASSERT_EQ(vexa::AcquireGlobalLock(vexa::kGlobalLockAttempts), 1u);
  const uint64_t waited = board().Clock().NowMs() - start;
  EXPECT_GE(waited, 40u);
  // The wait polls in short sleeps, so the release may be noticed a little late; 5 ms is the
  // margin allowed.
  EXPECT_LE(waited, 45u);
  EXPECT_EQ(lock().FirmwareReleases(), 1u);
  // The OS asked for a release signal while it waited.
  EXPECT_TRUE(lock().Status() & GlobalLock::kGblSts);
  EXPECT_EQ(Word(), 0x2u);
  vexa::ReleaseGlobalLock();
  EXPECT_EQ(Signals(), 0u);
}

TEST_F(GlobalLockTest, NeverReleasedLockFailsAfterTheAttemptsInVirtualTimeOnly) {
  lock().FirmwareHoldForever();
  const auto wall_start = std::chrono::steady_clock::now();
  const uint64_t start = board().Clock().NowMs();
  EXPECT_EQ(vexa::AcquireGlobalLock(vexa::kGlobalLockAttempts), 0u);
  const auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - wall_start)
                           .count();
  // One sleep for each attempt, every one taking at least a millisecond on the board's clock.
  EXPECT_EQ(log().Count(AccessKind::kSleep), 3000u);
  EXPECT_GE(board().Clock().NowMs() - start, 3000u);
  EXPECT_EQ(Word(), 0x3u);  // still the firmware's, with the release asked for
  // The limit is below the 3000 ms of virtual waiting, so real sleeping would fail this check.
  EXPECT_LT(wall_ms, 2000);
  RecordProperty("wall_ms", std::to_string(wall_ms));
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
}

TEST_F(GlobalLockTest, ReleaseSignalsTheFirmwareOnlyWhenItWaited) {
  ASSERT_EQ(vexa::AcquireGlobalLock(vexa::kGlobalLockAttempts), 1u);
  // The firmware asks while the OS owns the lock, which only sets the waiting bit: 0x2 becomes
  // 0x3.
  lock().FirmwareRequest(10);
  EXPECT_EQ(Word(), 0x3u);
  log().Clear();
  vexa::ReleaseGlobalLock();
  const auto writes = log().Of(AccessKind::kPortWrite);
  // The order counts: first the global lock event is enabled at 0x1802, then its old status is
  // cleared at 0x1800 by writing a one, and last the release is signalled at 0x1830. The firmware
  // takes the lock on that last write.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].address, 0x1802u);
  EXPECT_TRUE(writes[0].value & 0x20);
  EXPECT_EQ(writes[1].address, 0x1800u);
  EXPECT_TRUE(writes[1].value & 0x20);
  EXPECT_EQ(writes[2].address, 0x1830u);
  EXPECT_TRUE(writes[2].value & 0x80);
  ASSERT_EQ(Signals(), 3u);
  EXPECT_EQ(lock().Signals()[2].signal, GlobalLock::Signal::kBiosRelease);
  // The firmware took the lock on the signal and gives it back later.
  EXPECT_FALSE(lock().FirmwareWaiting());
  // The same value as after an acquisition, but the owner is now the firmware, which holds it for
  // the 10 ms it asked for.
  EXPECT_EQ(Word(), 0x2u);
  board().Clock().Advance(10);
  EXPECT_EQ(Word(), 0x0u);
}

TEST_F(GlobalLockTest, ReleaseAfterAnAcquisitionNeedsNoNewMapping) {
  ASSERT_EQ(vexa::AcquireGlobalLock(vexa::kGlobalLockAttempts), 1u);
  lock().FirmwareRequest(10);
  // The next mapping would fail, so a release that had to map the lock word again could not reach
  // it.
  board().Memory().MemoryFaults().Set("failed_mappings", {1});
  log().Clear();
  vexa::ReleaseGlobalLock();
  // The count is read before ClearAll, which starts it anew. Zero means the release worked through
  // the mapping kept since the acquisition.
  EXPECT_EQ(board().Memory().MappingsCounted(), 0u);
  board().Memory().MemoryFaults().ClearAll();
  EXPECT_EQ(log().Count(AccessKind::kMapFailed), 0u);
  // Released, and the waiting firmware was told.
  EXPECT_EQ(Signals(), 3u);
  EXPECT_EQ(board().Memory().LiveMappings(), 0u);
  board().Clock().Advance(10);
  EXPECT_EQ(Word(), 0x0u);
}

TEST_F(GlobalLockTest, LockNotEnabledInTimeIsNotTaken) {
  lock().SetEnabled(false);
  EXPECT_EQ(vexa::AcquireGlobalLock(vexa::kGlobalLockAttempts), 0u);
  // Waiting for the lock to be enabled has a limit of its own, 10000 sleeps, apart from the 3000
  // attempts at taking it.
  EXPECT_EQ(log().Count(AccessKind::kSleep), 10000u);
  EXPECT_EQ(Word(), 0x0u);

  // Enabled after 25 ms, which also shows that the failed call before does not prevent a later one
  // from succeeding.
  lock().SetEnabled(true, 25);
  const uint64_t start = board().Clock().NowMs();
  EXPECT_EQ(vexa::AcquireGlobalLock(vexa::kGlobalLockAttempts), 1u);
  EXPECT_GE(board().Clock().NowMs() - start, 25u);
  vexa::ReleaseGlobalLock();
}

}  // namespace
