// The firmware update library loaded for one test onto a fresh reference
// board (or a variant): every test starts with the library's load-time state
// (secure flash service not started, no recorded block counts).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "common/update_library.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "devices/flash_services.h"
#include "hwaccess/hwio.h"

namespace vexatest {

// Run flags, as the host passes them.
constexpr uint32_t kSkipBoardChecks = 0x00000008;
constexpr uint32_t kAltMethod = 0x00000010;
constexpr uint32_t kPartial = 0x00000100;
constexpr uint32_t kWriteRecordArea = 0x00000400;
constexpr uint32_t kClearNv = 0x00000800;
constexpr uint32_t kReplaceBsa = 0x00001000;
constexpr uint32_t kSkipFvCheck = 0x00002000;
constexpr uint32_t kSetFtmActive = 0x00008000;

constexpr uint32_t kFlashingCaller = 0x0000017F;

// The flash regions the update may write, as the chipset's flash layout has
// them: R1..R8 (R6 in two halves), the record area R9 and its store R10.
// Written out here on purpose rather than taken from the board's layout
// header: the tests check the library and the simulated image against it.
struct PlanRegion {
  const char* name;
  uint32_t offset;
  uint32_t length;
};
constexpr PlanRegion kPlan[] = {
    {"R1", 0x1F00000, 0x100000}, {"R2", 0x1D90000, 0x170000}, {"R3", 0x1CD0000, 0xC0000},
    {"R4", 0x1090000, 0x200000}, {"R5", 0x1CC0000, 0x10000},  {"R6a", 0x1030000, 0x30000},
    {"R6b", 0x1000000, 0x30000}, {"R7", 0x1290000, 0x40000},  {"R8", 0x12D0000, 0x9F0000},
    {"R9", 0x1060000, 0x10000},  {"R10", 0x1064000, 0x4000},
};

class FwuxTest : public BoardFixture {
 public:
  vexasim::FlashChip& flash() { return *board().Find<vexasim::FlashChip>(); }
  vexasim::FlashServices& services() { return *board().Find<vexasim::FlashServices>(); }

 protected:
  void SetUp() override;
  void TearDown() override;
  void LoadUpdateLibrary();

  // A new board (built before the library makes its first call).
  void UseFwVariant(const nlohmann::json& patch);
  // A new board, the library loaded afresh, the flashing caller and the
  // capsule of the installed image: a test case's clean start.
  void Fresh(const nlohmann::json& patch = nlohmann::json::object());
  void ResetCapsule();

  std::vector<uint8_t> PostCodes();

  // The capsule of the installed image; Image() is its flash image.
  std::vector<uint8_t>& Capsule() { return capsule_; }
  uint8_t* Image() { return capsule_.data() + vexasim::kCapsuleHeaderBytes; }
  // Changes one byte in the middle of each listed region of the capsule's
  // image.
  void ChangeRegions(std::initializer_list<const char*> names);
  void ChangeEveryRegion();

  uint32_t Check(uint32_t flags = 0, uintptr_t callback = 0) {
    return lib.check(capsule_.data(), callback, flags);
  }
  uint32_t Update(uint32_t flags = 0, uintptr_t callback = 0) {
    return lib.update(capsule_.data(), callback, flags);
  }
  // Check, then update with the same arguments, as the flash tool does.
  uint32_t CheckAndUpdate(uint32_t flags = 0, uintptr_t callback = 0);
  std::string Message() const { return lib.message; }

  // Names of the plan regions the flash part saw written (whole or in part).
  std::set<std::string> WrittenRegions();
  // Every erase and write lies inside a region of the plan.
  bool WritesInsidePlan();

  vexasim::UpdateLibrary lib;

 private:
  std::vector<uint8_t> capsule_;
};

// Step records handed to the progress routine, with the block counter at
// each call.
struct SeenStep {
  FlashStepRecord record;
  int32_t blockCount;
};
std::vector<SeenStep>& SeenSteps();
uintptr_t RecordingCallback(int32_t* blockCounter);

}  // namespace vexatest
