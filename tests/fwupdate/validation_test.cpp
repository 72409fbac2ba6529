// Who may check and flash, and every refusal of the validation stage in its
// order.
#include <algorithm>
#include <cstring>
#include <functional>

#include "fwux_fixture.h"
#include "hwaccess/bytes.h"

namespace vexatest::fwux_validation {
namespace {

using vexasim::FlashImageLayout;

constexpr uint32_t kTopWindow = 0x1F00000;

// --- caller identity ---

struct CallerCase {
  uint32_t caller;
  uint32_t flags;
  uint32_t checkResult;
  std::vector<uint8_t> checkRequests;   // verification methods of the check run
  std::vector<uint8_t> updateRequests;  // ... of the update run
  bool flashes;                         // the update run writes the flash itself
};

const CallerCase kCallers[] = {
    {0x0000017F, 0, 0, {2}, {2}, true},          {0x00000100, 0, 0, {2}, {2}, true},
    {0x12340100, 0, 0, {2}, {2}, true},          {0x00000101, 0, 0, {}, {2}, false},
    {0x00000200, 0, 0, {}, {2}, false},          {0x00000202, 0, 0, {}, {2}, false},
    {0x00002101, 0, 0, {}, {2}, false},          {0x00000300, 0, 0, {}, {4}, false},
    {0x00000101, kAltMethod, 0, {4}, {4}, true}, {0x00000300, kAltMethod, 0, {4}, {4}, true},
    {0x0000017F, kAltMethod, 0, {4}, {4}, true}, {0xFFFFFFFF, 0, 0x80000022, {}, {2}, false},
    {0x00001201, 0, 0x80000022, {}, {2}, false}, {0x00000000, 0, 0x80000022, {}, {2}, false},
};

TEST_F(FwuxTest, CallerIdentityDecidesVerificationAndWhoFlashes) {
  for (const CallerCase& c : kCallers) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << "caller 0x" << c.caller << " flags 0x" << c.flags);
    Fresh();
    *lib.caller_id = c.caller;
    std::strcpy(lib.message, "previous text");
    EXPECT_EQ(Check(c.flags), c.checkResult);
    if (c.checkResult != 0) {
      EXPECT_EQ(Message(), "previous text");
      EXPECT_EQ(*lib.block_count, 0);
      EXPECT_EQ(services().ChunksAccepted(), 0u);
    }
    EXPECT_EQ(services().Verifications(), c.checkRequests);
    const size_t before = services().Verifications().size();
    flash().ClearOperations();
    const uint32_t result = Update(c.flags);
    std::vector<uint8_t> updateRequests(services().Verifications().begin() + before,
                                        services().Verifications().end());
    EXPECT_EQ(updateRequests, c.updateRequests);
    EXPECT_EQ(!flash().Operations().empty(), c.flashes);
    if (c.checkResult == 0) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(Message(), c.flashes ? "BIOS update successfully completed. "
                                     : "Image integrity check failed.");
    } else {
      // The firmware holds no capsule: it refuses the verification.
      EXPECT_EQ(result, 0x80001002u);
    }
  }
}

// --- the capsule an update run writes ---

struct SwapCase {
  const char* what;
  uint32_t caller;
  bool checkFirst;    // a validation run of the installed capsule comes first
  bool changeAfter;   // the buffer differs from what that run left
  bool checkChanged;  // ... and the changed buffer was validated too
  bool newProcess;    // the update run comes from a process of its own
  uint32_t result;
  bool flashes;
};

// clang-format off
const SwapCase kSwapCases[] = {
    // what                            caller       check change  check  process result  flashes
    {"same buffer",                    kFlashingCaller, true, false, false, false, 0,          true},
    {"another buffer",                 kFlashingCaller, true, true,  false, false, 0x80001002, false},
    {"another buffer, validated too",  kFlashingCaller, true, true,  true,  false, 0,          true},
    {"no validation run in the process", kFlashingCaller, true, true, false, true, 0,          true},
    {"hand-off caller",                0x00000101,      true, true,  false, false, 0,          false},
};
// clang-format on

TEST_F(FwuxTest, UpdateRunWritesOnlyTheBufferTheValidationRunLeft) {
  for (const SwapCase& c : kSwapCases) {
    SCOPED_TRACE(c.what);
    Fresh();
    *lib.caller_id = c.caller;
    if (c.checkFirst) {
      EXPECT_EQ(Check(), 0u);
    }
    if (c.changeAfter) ChangeRegions({"R4"});
    if (c.checkChanged) {
      EXPECT_EQ(Check(), 0u);
    }
    if (c.newProcess) {
      lib.Unload();
      LoadUpdateLibrary();
      *lib.caller_id = c.caller;
    }
    flash().ClearOperations();
    log().Clear();
    EXPECT_EQ(Update(), c.result);
    EXPECT_EQ(!flash().Operations().empty(), c.flashes);
    if (c.result != 0) {
      EXPECT_EQ(Message(), "Security verification failed.");
      // Refused before any flash request: no sequence start, no flash SMI.
      EXPECT_TRUE(PostCodes().empty());
      for (const auto& smi : log().Of(vexasim::AccessKind::kSmi))
        EXPECT_FALSE(smi.value >= 0x20 && smi.value <= 0x24) << smi.value;
    } else if (c.flashes) {
      EXPECT_EQ(std::memcmp(flash().Contents() + 0x1090000, Image() + 0x1090000, 0x200000), 0);
    }
  }
}

TEST_F(FwuxTest, CallerZeroMakesUpdateIgnoreItsFlags) {
  *lib.caller_id = 0x0000017F;
  ASSERT_EQ(Check(), 0u);
  *lib.caller_id = 0;
  // With its flags, this would be a validation run (no writes) of a partial
  // update; ignored, it is an update run handed to the firmware.
  EXPECT_EQ(Update(0x80000000u | kPartial | kAltMethod), 0u);
  EXPECT_TRUE(flash().Operations().empty());
  EXPECT_EQ(services().Verifications().back(), 2);
}

TEST_F(FwuxTest, UnknownCallerLeavesAVerifiedCapsuleToTheFirmware) {
  ASSERT_EQ(Check(), 0u);  // the firmware now holds the verified capsule
  *lib.caller_id = 0xFFFFFFFF;
  EXPECT_EQ(Update(), 0u);
  EXPECT_TRUE(flash().Operations().empty());
  EXPECT_EQ(services().ChunksAccepted(), 513u);  // no second upload
}

TEST_F(FwuxTest, UnlistedFlagBitsChangeNothing) {
  ChangeRegions({"R3"});
  ASSERT_EQ(CheckAndUpdate(0x00000001 | 0x00000004 | 0x00000200 | 0x00004000 | 0x40000000), 0u);
  EXPECT_EQ(WrittenRegions(), (std::set<std::string>{"R3", "R6a", "R6b", "R10"}));
}

TEST_F(FwuxTest, SoftwareVersionIsOne) {
  EXPECT_EQ(lib.sw_version(), 1u);
}

// --- validation codes ---

struct RefusalCase {
  const char* what;
  std::function<void(FwuxTest&, std::vector<uint8_t>& capsule, uint8_t* installed)> change;
  uint32_t flags;
  uint32_t code;
  const char* message;
  bool uploaded;  // the capsule reached the firmware
};

uint8_t* BootEfi(uint8_t* installed) {
  return installed + FlashImageLayout::kBootEfiRecord;
}

class ValidationTest : public FwuxTest {};

TEST_F(ValidationTest, EachRefusalInItsOrder) {
  const char* kIntegrity = "Image integrity check failed.";
  const char* kFormat =
      "The file format is not correct. Ensure that the filename extension is .CAP.";
  const char* kLoad = "Failed to securely load BIOS.";
  const RefusalCase cases[] = {
      {"accepted", [](FwuxTest&, std::vector<uint8_t>&, uint8_t*) {}, 0, 0,
       "Image validation sucessfully completed. ", true},
      {"policy not active, header wrong too",
       [](FwuxTest& t, std::vector<uint8_t>& c, uint8_t*) {
         t.services().Config().policy_active = false;
         c[0] ^= 1;
       },
       0, 0x80001002, kIntegrity, false},
      {"GUID", [](FwuxTest&, std::vector<uint8_t>& c, uint8_t*) { c[15] ^= 1; }, 0, 0x80001000,
       kFormat, false},
      {"header size 0x800",
       [](FwuxTest&, std::vector<uint8_t>& c, uint8_t*) { vexa::StoreLe32(&c[16], 0x800); }, 0,
       0x80001000, kFormat, false},
      {"ROM offset past the header",
       [](FwuxTest&, std::vector<uint8_t>& c, uint8_t*) { c[28] = 0x01, c[29] = 0x10; }, 0,
       0x80001000, kFormat, false},
      {"ROM offset past the header, image size wrong too",
       [](FwuxTest&, std::vector<uint8_t>& c, uint8_t*) {
         c[28] = 0xFF, c[29] = 0xFF;
         vexa::StoreLe32(&c[24], 0x2000000);
       },
       0, 0x80001000, kFormat, false},
      {"image size without header",
       [](FwuxTest&, std::vector<uint8_t>& c, uint8_t*) { vexa::StoreLe32(&c[24], 0x2000000); }, 0,
       0x80001001, kLoad, false},
      {"chunk refused",
       [](FwuxTest& t, std::vector<uint8_t>&, uint8_t*) { t.services().RefuseChunkAt(0x1230000); },
       0, 0x80001001, kLoad, true},
      {"verification refused",
       [](FwuxTest& t, std::vector<uint8_t>&, uint8_t*) { t.services().RefuseVerification(); }, 0,
       0x80001002, "Security verification failed.", true},
      {"no $BOOTEFI$ record",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) { BootEfi(f)[0] = '#'; }, kSkipBoardChecks,
       0x80000010, kIntegrity, true},
      {"record marker too close to the window's end",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) {
         BootEfi(f)[0] = '#';
         std::memcpy(f + 0x2000000 - 100, "$BOOTEFI$", 9);
       },
       0, 0x80000010, kIntegrity, true},
      {"project, model and brand all wrong",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) {
         BootEfi(f)[106] = 'C';
         BootEfi(f)[14] = 'X';
         BootEfi(f)[74] = 'X';
       },
       0, 0x80000001, kIntegrity, true},
      {"model and brand wrong",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) {
         BootEfi(f)[14] = 'X';
         BootEfi(f)[74] = 'X';
       },
       0, 0x80000002, kIntegrity, true},
      {"model continues past the expected text",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) { BootEfi(f)[14 + 17] = 'X'; }, 0,
       0x80000002, kIntegrity, true},
      {"brand wrong",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) { BootEfi(f)[74 + 4] = 'X'; }, 0,
       0x80000004, kIntegrity, true},
      {"partial, a volume header broken",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) { f[0x1CD0000 + 0x28] = 'X'; }, kPartial,
       0x80000009, kIntegrity, true},
      {"partial, broken volume, check skipped",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) { f[0x1CD0000 + 0x28] = 'X'; },
       kPartial | kSkipFvCheck, 0, "Image validation sucessfully completed. ", true},
      {"broken volume, full update",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) { f[0x1F00000 + 0x28] = 'X'; }, 0, 0,
       "Image validation sucessfully completed. ", true},
      {"outdated", [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) { BootEfi(f)[11] = 1; }, 0,
       0x80000005, "Image outdated. ", true},
      {"outdated, wrong project, board checks skipped",
       [](FwuxTest&, std::vector<uint8_t>&, uint8_t* f) {
         BootEfi(f)[11] = 1;
         BootEfi(f)[106] = 'C';
       },
       kSkipBoardChecks, 0, "Image validation sucessfully completed. ", true},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::vector<uint8_t>& capsule = Capsule();
    c.change(*this, capsule, flash().Contents());
    EXPECT_EQ(lib.check(capsule.data(), 0, c.flags), c.code);
    EXPECT_EQ(std::string(lib.message), c.message);
    EXPECT_EQ(services().ChunksAccepted() > 0, c.uploaded);
    if (c.code != 0) {
      EXPECT_EQ(*lib.block_count, 0);
    }
    EXPECT_TRUE(flash().Operations().empty());
  }
}

TEST_F(ValidationTest, NullCapsuleIsRefusedAfterTheProbe) {
  EXPECT_EQ(lib.check(nullptr, 0, 0), 0x80001000u);
  EXPECT_EQ(services().Probes(), 1u);
  EXPECT_EQ(lib.update(nullptr, 0, 0), 0x80001000u);
}

TEST_F(ValidationTest, ProbeAnswerIsFixedForTheProcess) {
  ASSERT_EQ(Check(), 0u);
  services().Config().policy_active = false;
  // The library still takes the policy for active and uploads; the firmware
  // no longer takes the chunks.
  EXPECT_EQ(Check(), 0x80001001u);
  EXPECT_EQ(Message(), "Failed to securely load BIOS.");
  EXPECT_EQ(services().Probes(), 1u);
}

TEST_F(ValidationTest, UploadSends513ChunksTheLastShort) {
  const std::vector<uint8_t> sent = Capsule();  // the walk then merges the store in place
  ASSERT_EQ(Check(), 0u);
  EXPECT_EQ(services().ChunksAccepted(), 513u);
  const vexasim::RegionBytes& received = services().Capsule();
  EXPECT_TRUE(
      std::equal(received.data(), received.data() + received.size(), sent.begin(), sent.end()));
  EXPECT_FALSE(Capsule() == sent);
  // The update run does not upload again.
  ASSERT_EQ(Update(), 0u);
  EXPECT_EQ(services().ChunksAccepted(), 513u);
}

TEST_F(ValidationTest, WithoutFlashServiceTableTheLibraryAllocatesTheBuffers) {
  UseFwVariant({{"flash_services", {{"fsvc", false}}}});
  ChangeRegions({"R5"});
  ASSERT_EQ(CheckAndUpdate(), 0u);
  EXPECT_EQ(WrittenRegions(), (std::set<std::string>{"R5", "R6a", "R6b", "R10"}));
  EXPECT_EQ(std::memcmp(flash().Contents() + 0x1CC0000, Image() + 0x1CC0000, 0x10000), 0);
  // The secure flash buffers stay (mapped, allocated); the per-call ones are gone.
  EXPECT_EQ(board().Memory().LiveMappings(), 4u);
  EXPECT_EQ(board().Memory().LiveAllocations(), 4u);
}

// With the firmware's signature check on, a capsule with any byte changed
// after signing fails the verification, and neither run touches the flash.
TEST_F(ValidationTest, SignedCapsuleWithAnyByteChangedIsRefusedBeforeAnyFlashWrite) {
  struct Case {
    const char* what;
    uint32_t offset;  // capsule offset of the flipped byte
  };
  const Case cases[] = {
      {"header: the capsule flags, which the library does not read", 20},
      {"header: the signature itself", vexasim::kCapsuleSignatureOffset + 9},
      {"image: the main volume", vexasim::kCapsuleHeaderBytes + 0x12D5000},
      {"the last byte", vexasim::kCapsuleFileSize - 1},
  };
  const nlohmann::json verifying = {{"flash_services", {{"verify_signature", true}}}};
  Fresh(verifying);
  Image()[0x12D5000] ^= 0x5A;  // an image that an update would write
  vexasim::SignCapsule(Capsule().data(), Capsule().size(), vexasim::kReferenceCapsuleKey);
  const std::vector<uint8_t> signedCapsule = Capsule();
  ASSERT_EQ(Check(), 0u) << Message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(verifying);
    Capsule() = signedCapsule;
    Capsule()[c.offset] ^= 0x01;
    EXPECT_EQ(Check(), 0x80001002u);
    EXPECT_EQ(Message(), "Security verification failed.");
    EXPECT_EQ(Update(), 0x80001002u);
    EXPECT_TRUE(flash().Operations().empty());
  }
  // Signed with another board's key: refused as well.
  Fresh(verifying);
  Capsule() = signedCapsule;
  vexasim::SignCapsule(Capsule().data(), Capsule().size(), {1, 2});
  EXPECT_EQ(Check(), 0x80001002u);
  EXPECT_TRUE(flash().Operations().empty());
}

// One board and one library for every step: each check uploads the capsule
// anew, and the firmware's answer follows the bytes it holds now and the key
// the board holds now, never an earlier check's.
TEST_F(ValidationTest, SignatureCheckFollowsTheLastUploadAndTheBoardKey) {
  struct Step {
    const char* what;
    uint32_t flipped;  // capsule offset of a byte changed after signing, 0 for none
    vexasim::CapsuleKey boardKey;
    uint32_t result;
  };
  constexpr vexasim::CapsuleKey kOwn = vexasim::kReferenceCapsuleKey, kOther = {1, 2};
  const Step steps[] = {
      {"as signed", 0, kOwn, 0},
      {"a main volume byte changed", vexasim::kCapsuleHeaderBytes + 0x12D5000, kOwn, 0x80001002u},
      {"as signed again", 0, kOwn, 0},
      {"the last byte changed", vexasim::kCapsuleFileSize - 1, kOwn, 0x80001002u},
      {"the board holding another key", 0, kOther, 0x80001002u},
      {"the board's own key back", 0, kOwn, 0},
  };
  Fresh({{"flash_services", {{"verify_signature", true}}}});
  vexasim::SignCapsule(Capsule().data(), Capsule().size(), kOwn);
  const std::vector<uint8_t> signedCapsule = Capsule();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Capsule() = signedCapsule;
    if (step.flipped != 0) Capsule()[step.flipped] ^= 0x01;
    services().Config().signing_key = step.boardKey;
    EXPECT_EQ(Check(), step.result) << Message();
  }
  EXPECT_TRUE(flash().Operations().empty());
}

}  // namespace
}  // namespace vexatest::fwux_validation
