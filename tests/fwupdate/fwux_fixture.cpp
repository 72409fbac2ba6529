/*
 * Gives each test a simulated board, a freshly loaded update library and an editable capsule, then
 * reads back what a run did. Setup builds the board variant before loading the library. Tests edit
 * the capsule image and run check and update, then judge the result from the recorded steps, port
 * writes and flash operations. The step list and counter pointer are shared by the whole process.
 */
#include "fwux_fixture.h"

#include <cstring>

namespace vexatest {

namespace {
int32_t* g_counter = nullptr;
void Record(const FlashStepRecord* record) {
  SeenSteps().push_back({*record, g_counter != nullptr ? *g_counter : 0});
}
}  // namespace

std::vector<SeenStep>& SeenSteps() {
  static std::vector<SeenStep> steps;
  return steps;
}

// The counter is read at each step, so it must outlive the run; null records 0.
uintptr_t RecordingCallback(int32_t* blockCounter) {
  g_counter = blockCounter;
  SeenSteps().clear();
  return reinterpret_cast<uintptr_t>(&Record);
}

// The library as loaded before a run of the flashing caller.
void FwuxTest::LoadUpdateLibrary() {
  std::string error;
  ASSERT_TRUE(lib.Load(vexasim::UpdateLibrary::DefaultPath(), &error)) << error;
  *lib.caller_id = kFlashingCaller;
}

namespace {
const std::vector<uint8_t>& ReferenceCapsule() {
  static const std::vector<uint8_t> capsule =
      vexasim::BuildCapsule(vexasim::ReferenceFlashImage().data());
  return capsule;
}
}  // namespace

// Copies into the existing buffer: no new pages to fault in.
void FwuxTest::ResetCapsule() {
  // Runs before resize so that growth uses the reserved pages; later resets reuse them.
  if (capsule_.capacity() < ReferenceCapsule().size())
    vexasim::ReserveLargePages(capsule_, ReferenceCapsule().size());
  capsule_.resize(ReferenceCapsule().size());
  std::memcpy(capsule_.data(), ReferenceCapsule().data(), capsule_.size());
}

void FwuxTest::Fresh(const nlohmann::json& patch) {
  UseFwVariant(patch);
  lib.Unload();
  LoadUpdateLibrary();
  ResetCapsule();
  SeenSteps().clear();
}

void FwuxTest::SetUp() {
  BoardFixture::SetUp();
  UseFwVariant(nlohmann::json::object());
  ResetCapsule();
  LoadUpdateLibrary();
  SeenSteps().clear();
}

void FwuxTest::TearDown() {
  lib.Unload();
  BoardFixture::TearDown();
}

// The tests build capsules by editing images after the capsule was made:
// the firmware's signature check is off for them unless a test turns it on.
void FwuxTest::UseFwVariant(const nlohmann::json& patch) {
  nlohmann::json variant = {{"flash_services", {{"verify_signature", false}}}};
  // The patch wins over the default above. A non-object patch would replace the whole variant, so
  // it is ignored.
  if (patch.is_object()) variant.merge_patch(patch);
  UseVariant(variant);
}

std::vector<uint8_t> FwuxTest::PostCodes() {
  std::vector<uint8_t> codes;
  for (const auto& a : log().Of(vexasim::AccessKind::kPortWrite, 0x80))
    codes.push_back(static_cast<uint8_t>(a.value));
  return codes;
}

void FwuxTest::ChangeRegions(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    for (const PlanRegion& r : kPlan) {
      // For R5 this flips bits at 0x1CC0000 + 0x8000 + 0x123 = 0x1CC8123. Repeating a name
      // restores the byte, and an unknown name changes nothing.
      if (std::strcmp(r.name, name) == 0) Image()[r.offset + r.length / 2 + 0x123] ^= 0x5A;
    }
  }
}

void FwuxTest::ChangeEveryRegion() {
  ChangeRegions({"R1", "R2", "R3", "R4", "R5", "R6a", "R6b", "R7", "R8"});
}

uint32_t FwuxTest::CheckAndUpdate(uint32_t flags, uintptr_t callback) {
  const uint32_t code = Check(flags, callback);
  // A nonzero check result is returned as is and nothing is updated.
  if (code != 0) return code;
  return Update(flags, callback);
}

// Goes by each write's start offset: 0x1065000 lies in R9 and R10 and counts as R10.
std::set<std::string> FwuxTest::WrittenRegions() {
  std::set<std::string> names;
  for (const auto& op : flash().Operations()) {
    if (op.kind != vexasim::FlashChip::Operation::kWrite) continue;
    const PlanRegion* best = nullptr;
    for (const PlanRegion& r : kPlan) {
      // The smallest region holding the write (R10 lies inside R9).
      if (op.offset >= r.offset && op.offset < r.offset + r.length &&
          (best == nullptr || r.length < best->length))
        best = &r;
    }
    names.insert(best != nullptr ? best->name : "outside");
  }
  return names;
}

// An operation must fit in one region, so one crossing from R6b into R6a at 0x1030000 fails.
bool FwuxTest::WritesInsidePlan() {
  for (const auto& op : flash().Operations()) {
    bool inside = false;
    for (const PlanRegion& r : kPlan)
      inside = inside || (op.offset >= r.offset && op.offset + op.length <= r.offset + r.length);
    if (!inside) return false;
  }
  return true;
}

}  // namespace vexatest
