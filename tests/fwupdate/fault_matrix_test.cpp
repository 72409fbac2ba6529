// The fault matrix of the flash tool's operations: each one run once
// without faults, then once per physical mapping (and allocation) it makes,
// with that one failing. Every run must end with one of the library's result
// codes, give back every mapping and allocation but the secure flash
// service's (kept for the process), and report success only with the flash
// contents, firmware variables and block count of the fault-free run (an
// operation's optional variable aside).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fwux_fixture.h"

namespace vexatest::fwupdate_fault_matrix {
namespace {

constexpr uint32_t kResultCodes[] = {0,          0x80000001, 0x80000002, 0x80000004, 0x80000005,
                                     0x80000009, 0x80000010, 0x80000021, 0x80000022, 0x80000023,
                                     0x80000024, 0x80000025, 0x80000026, 0x80000027, 0x80000030,
                                     0x80001000, 0x80001001, 0x80001002, 0x80001004};

bool KnownCode(uint32_t code) {
  for (uint32_t c : kResultCodes)
    if (c == code) return true;
  return false;
}

enum class Fault { kNone, kMap, kAlloc };

// The secure flash service's four buffers when the library allocates them.
constexpr size_t kOwnServiceBuffers = 4;

struct Operation {
  const char* name;
  nlohmann::json board;
  // Runs the operation and returns its last result code.
  std::function<uint32_t(FwuxTest&)> run;
  // A variable that a successful run may leave unwritten: the FTM flag's
  // write does not decide the run's result.
  const char* optionalVariable = nullptr;
};

// The saved variables without `name`.
nlohmann::json Without(const nlohmann::json& variables, const char* name) {
  if (name == nullptr || !variables.is_array()) return variables;
  nlohmann::json kept = nlohmann::json::array();
  for (const nlohmann::json& v : variables)
    if (v.value("name", "") != name) kept.push_back(v);
  return kept;
}

struct Outcome {
  uint32_t code = 0;
  bool flashAsClean = false;  // the flash holds the fault-free run's bytes
  nlohmann::json variables;
  int32_t blockCount = 0;
  int maps = 0, allocs = 0;
  size_t liveMaps = 0, liveAllocs = 0;
};

class FwuxFaultMatrix : public FwuxTest, public ::testing::WithParamInterface<int> {
 public:
  uint32_t CheckAll(uint32_t flags) { return Check(flags); }
  uint32_t CheckAndUpdateAll(uint32_t flags) { return CheckAndUpdate(flags); }
  uint32_t UpdateAll(uint32_t flags) { return Update(flags); }
  void Changed() { ChangeEveryRegion(); }
  void SetCaller(uint32_t caller) { *lib.caller_id = caller; }
  uint32_t BackupAll() {
    std::vector<uint8_t> buffer(vexasim::kFlashImageSize);
    uint32_t size = vexasim::kFlashImageSize;
    return lib.get_image(buffer.data(), &size);
  }

 protected:
  Outcome Run(const Operation& op, Fault fault, int nth) {
    Fresh(op.board);
    auto& memory = board().Memory();
    Outcome out;
    // Restarts the counts; with a fault, the nth mapping or allocation fails.
    memory.MemoryFaults().ClearAll();
    if (fault != Fault::kNone)
      memory.MemoryFaults().Set(fault == Fault::kMap ? "failed_mappings" : "failed_allocations",
                                nlohmann::json::array({nth}));
    out.code = op.run(*this);
    out.maps = static_cast<int>(memory.MappingsCounted());
    out.allocs = static_cast<int>(memory.AllocationsCounted());
    memory.MemoryFaults().ClearAll();
    // The state first: it compares only the flash pages the run touched with
    // the built-in image, and Contents() below makes every page.
    nlohmann::json state;
    board().SaveState(state);
    const uint8_t* contents = flash().Contents();
    if (fault == Fault::kNone) cleanFlash_.assign(contents, contents + vexasim::kFlashImageSize);
    out.flashAsClean = cleanFlash_.size() == vexasim::kFlashImageSize &&
                       std::memcmp(contents, cleanFlash_.data(), cleanFlash_.size()) == 0;
    out.variables = state.value("variables", nlohmann::json());
    out.blockCount = *lib.block_count;
    out.liveMaps = memory.LiveMappings();
    out.liveAllocs = memory.LiveAllocations();
    return out;
  }

 private:
  std::vector<uint8_t> cleanFlash_;
};

// One operation per test, so that each stays short.
TEST_P(FwuxFaultMatrix, EveryMappingAndAllocationFailureEndsAsDefined) {
  const nlohmann::json noTable = {{"flash_services", {{"fsvc", false}, {"vsrv", false}}}};
  const nlohmann::json noPolicy = {{"flash_services", {{"policy_active", false}}}};
  const std::vector<Operation> operations = {
      {"check", nlohmann::json::object(),
       [](FwuxTest& t) {
         auto& m = static_cast<FwuxFaultMatrix&>(t);
         m.Changed();
         return m.CheckAll(0);
       }},
      {"check and update", nlohmann::json::object(),
       [](FwuxTest& t) {
         auto& m = static_cast<FwuxFaultMatrix&>(t);
         m.Changed();
         return m.CheckAndUpdateAll(0);
       }},
      {"check and update, buffers allocated", noTable,
       [](FwuxTest& t) {
         auto& m = static_cast<FwuxFaultMatrix&>(t);
         m.Changed();
         return m.CheckAndUpdateAll(0);
       }},
      {"check and update, ClearNV and FTM flag", nlohmann::json::object(),
       [](FwuxTest& t) {
         auto& m = static_cast<FwuxFaultMatrix&>(t);
         m.Changed();
         return m.CheckAndUpdateAll(kClearNv | kSetFtmActive);
       },
       "FTMActiveFlag"},
      {"hand-off update", nlohmann::json::object(),
       [](FwuxTest& t) {
         auto& m = static_cast<FwuxFaultMatrix&>(t);
         m.SetCaller(0x00000101);
         return m.CheckAndUpdateAll(0);
       }},
      {"backup", noPolicy,
       [](FwuxTest& t) { return static_cast<FwuxFaultMatrix&>(t).BackupAll(); }},
  };
  int cells = 0, faultedCells = 0;
  EXPECT_EQ(operations.size(), 6u) << "one test per operation (Range below)";
  ASSERT_LT(static_cast<size_t>(GetParam()), operations.size());
  {
    const Operation& op = operations[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(op.name);
    const Outcome clean = Run(op, Fault::kNone, 0);
    ++cells;
    EXPECT_EQ(clean.code, 0u);
    for (Fault fault : {Fault::kMap, Fault::kAlloc}) {
      const int points = fault == Fault::kMap ? clean.maps : clean.allocs;
      for (int nth = 1; nth <= points; ++nth) {
        SCOPED_TRACE(testing::Message() << (fault == Fault::kMap ? "mapping " : "allocation ")
                                        << nth << " of " << points << " fails");
        const Outcome o = Run(op, fault, nth);
        ++cells;
        ++faultedCells;
        EXPECT_TRUE(KnownCode(o.code)) << std::hex << o.code;
        // Only the secure flash service stays, and only when it started:
        // with the firmware's buffers, or with its own when the firmware's
        // table could not be mapped.
        const bool serviceOnly =
            (o.liveMaps == 0 && o.liveAllocs == 0) ||
            (o.liveMaps == clean.liveMaps && o.liveAllocs == clean.liveAllocs) ||
            (o.liveMaps == kOwnServiceBuffers && o.liveAllocs == kOwnServiceBuffers);
        EXPECT_TRUE(serviceOnly) << o.liveMaps << " mappings, " << o.liveAllocs << " allocations";
        if (o.code == 0) {
          EXPECT_TRUE(o.flashAsClean) << "success with other flash contents";
          EXPECT_TRUE(Without(o.variables, op.optionalVariable) ==
                      Without(clean.variables, op.optionalVariable))
              << "success with other variables";
          EXPECT_EQ(o.blockCount, clean.blockCount);
        }
      }
    }
  }
  RecordProperty("cells", cells);
  std::printf("update fault matrix, operation %d: %d cells, %d with a fault\n", GetParam(), cells,
              faultedCells);
}

INSTANTIATE_TEST_SUITE_P(Operations, FwuxFaultMatrix, ::testing::Range(0, 6));

}  // namespace
}  // namespace vexatest::fwupdate_fault_matrix
