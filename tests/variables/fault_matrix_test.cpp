// The fault matrices of the item calls: for every registered item, a GetItem
// and a storing, applying SetItem, each run once without faults and then
// once per physical mapping (and allocation) it makes, with that one failing,
// and once under each device fault of the hardware the call touches (the
// SMBus controller and its devices, the processor's mailbox, the global lock,
// the Super I/O, the monitoring block, the chipset's pad pages). Every run
// must end with a status the host knows, give back every mapping and
// allocation it took, and report success only with the value, the firmware
// variables and the device writes of the fault-free run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "devices/pch_gpio.h"
#include "devices/smbus_controller.h"
#include "framework/item.h"
#include "item_fixture.h"
#include "item_status.h"

namespace vexatest::variables_fault_matrix {
namespace {

enum class Call { kGet, kSetStoreApply };
enum class Fault { kNone, kMap, kAlloc };

struct Outcome {
  int32_t status = 0;
  int32_t value = 0;
  nlohmann::json variables;
  // What the call left in the devices: the last value each landed write put
  // at a (device, operation, address, operand) of the decoded records.
  std::map<std::tuple<std::string, uint32_t, uint64_t, uint64_t>, uint64_t> writes;
  // The hardware the call touched (Touch bits).
  unsigned touched = 0;
  // False when the board's fault kept the provider from offering the item.
  bool registered = true;
  int maps = 0;    // mapping attempts during the call
  int allocs = 0;  // allocation attempts
  size_t liveMaps = 0, liveAllocs = 0;
  size_t liveMapsBefore = 0, liveAllocsBefore = 0;
};

enum Touch : unsigned {
  kSmbus = 1,
  kMailbox = 2,
  kGlobalLock = 4,
  kSuperIo = 8,
  kMonitor = 16,
  kPads = 32,
};

// The writes of the decoded records that reached the device.
bool Landed(const vexasim::Access& a) {
  const std::string device = a.device;
  if (device == "smbus")
    return a.op == vexasim::kSmbusWriteByte || a.op == vexasim::kSmbusWriteWord;
  if (device == "mailbox")  // the write commands that completed with code 0
    return a.extra == 0 && (a.op == 0x11 || a.op == 0x15 || a.op == 0x1A || a.op == 0x23);
  if (device == "superio" || device == "hwm") return a.op == 2 || a.op == 4;
  if (device == "pch-gpio") return a.op == vexasim::PchGpio::kWrite;
  return false;
}

unsigned Touched(const vexasim::Access& a, uint16_t smbusBase) {
  unsigned t = a.lock_held ? unsigned{kGlobalLock} : 0u;
  const bool port =
      a.kind == vexasim::AccessKind::kPortRead || a.kind == vexasim::AccessKind::kPortWrite;
  if (port && a.address >= smbusBase && a.address < smbusBase + 0x10u) t |= kSmbus;
  if (port && (a.address == 0x2E || a.address == 0x2F || a.address == 0x295 || a.address == 0x296))
    t |= kSuperIo;
  if (port && a.address >= 0xA00 && a.address < 0xB00) t |= kMonitor;
  if ((a.kind == vexasim::AccessKind::kMsrRead || a.kind == vexasim::AccessKind::kMsrWrite) &&
      a.address == 0x150)
    t |= kMailbox;
  if ((a.kind == vexasim::AccessKind::kMap || a.kind == vexasim::AccessKind::kMapFailed) &&
      (a.address & ~0xFFFFFFull) == vexasim::PchGpio::kPcrBase)
    t |= kPads;
  return t;
}

bool Succeeded(int32_t status) {
  return status == kStatusDone || status == kStatusDoneDefault;
}

// The matrix runs one item group per test, so that each stays short.
constexpr uint32_t kGroups[] = {0x00, 0x03, 0x04, 0x06, 0x09, 0x0B, 0x0E, 0x10, 0x11, 0x13};

class ItemFaultMatrix : public VariableItemTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // One call on a fresh board and provider; with a fault, the `nth` mapping
  // or allocation of the call fails.
  Outcome Run(uint32_t id, Call call, Fault fault, int nth) {
    return Run(vexasim::ReferenceBoardConfig(), id, call, 0, fault, nth);
  }
  // The same on a board built from `config`, storing `value`.
  Outcome Run(const vexasim::BoardConfig& config, uint32_t id, Call call, int32_t value,
              Fault fault = Fault::kNone, int nth = 0) {
    UnloadProvider();
    UseBoard(config);
    LoadProvider();
    log().Clear();
    Outcome out;
    if (!Registered(id)) {
      out.registered = false;
      return out;
    }
    auto& memory = board().Memory();
    out.liveMapsBefore = memory.LiveMappings();
    out.liveAllocsBefore = memory.LiveAllocations();
    // Restarts the counts; with a fault, the nth mapping or allocation fails.
    memory.MemoryFaults().ClearAll();
    if (fault != Fault::kNone)
      memory.MemoryFaults().Set(fault == Fault::kMap ? "failed_mappings" : "failed_allocations",
                                nlohmann::json::array({nth}));
    const vexasim::ItemResult r =
        call == Call::kGet ? Get(id) : Set(id, value, ITEM_OPERATION_STORE | ITEM_OPERATION_APPLY);
    out.maps = static_cast<int>(memory.MappingsCounted());
    out.allocs = static_cast<int>(memory.AllocationsCounted());
    memory.MemoryFaults().ClearAll();
    out.status = r.status;
    out.value = r.value;
    out.liveMaps = memory.LiveMappings();
    out.liveAllocs = memory.LiveAllocations();
    nlohmann::json state;
    board().SaveState(state);
    out.variables = state.value("variables", nlohmann::json());
    const auto* smbus = board().Find<vexasim::SmbusController>();
    const uint16_t smbusBase = smbus != nullptr ? smbus->Base() : 0;
    for (const vexasim::Access& a : log().Entries()) {
      out.touched |= Touched(a, smbusBase);
      if (a.kind == vexasim::AccessKind::kDecoded && Landed(a))
        out.writes[{a.device, a.op, a.address, a.extra}] = a.value;
    }
    return out;
  }
};

TEST_F(VariableItemTest, FaultMatrixCoversEveryRegisteredGroup) {
  LoadProvider();
  for (uint32_t id : RegisteredIds())
    EXPECT_NE(std::find(std::begin(kGroups), std::end(kGroups), vexa::ItemGroup(id)),
              std::end(kGroups))
        << std::hex << id;
}

TEST_P(ItemFaultMatrix, EveryMappingAndAllocationFailureEndsAsDefined) {
  LoadProvider();
  std::vector<uint32_t> ids;
  for (uint32_t id : RegisteredIds())
    if (vexa::ItemGroup(id) == GetParam()) ids.push_back(id);
  ASSERT_FALSE(ids.empty());
  int cells = 0, faultedCells = 0;
  for (uint32_t id : ids) {
    for (Call call : {Call::kGet, Call::kSetStoreApply}) {
      SCOPED_TRACE(testing::Message() << std::hex << "item 0x" << id
                                      << (call == Call::kGet ? " GetItem" : " SetItem"));
      const Outcome clean = Run(id, call, Fault::kNone, 0);
      ++cells;
      EXPECT_TRUE(KnownStatus(clean.status)) << clean.status;
      for (Fault fault : {Fault::kMap, Fault::kAlloc}) {
        const int points = fault == Fault::kMap ? clean.maps : clean.allocs;
        for (int nth = 1; nth <= points; ++nth) {
          SCOPED_TRACE(testing::Message() << (fault == Fault::kMap ? "mapping " : "allocation ")
                                          << std::dec << nth << " of " << points << " fails");
          const Outcome o = Run(id, call, fault, nth);
          ++cells;
          ++faultedCells;
          EXPECT_TRUE(KnownStatus(o.status)) << o.status;
          EXPECT_EQ(o.liveMaps, o.liveMapsBefore);
          EXPECT_EQ(o.liveAllocs, o.liveAllocsBefore);
          if (Succeeded(o.status)) {
            EXPECT_EQ(o.value, clean.value) << "success with another value";
            EXPECT_TRUE(o.variables == clean.variables) << "success with other variables";
          }
        }
      }
    }
  }
  RecordProperty("cells", cells);
  RecordProperty("faulted_cells", faultedCells);
  std::printf("item fault matrix, group %02X: %d cells, %d with a fault\n", GetParam(), cells,
              faultedCells);
}

// The device faults, each with the hardware it lies in.
// A silent fault leaves the driver nothing to see (ports read all ones,
// writes vanish): the call may succeed with what it read, so only its ending
// is checked.
struct Knob {
  const char* name;
  unsigned touch;
  nlohmann::json patch;
  bool silent = false;
};

nlohmann::json OnEveryTarget(const nlohmann::json& faults) {
  const nlohmann::json f = {{"faults", faults}};
  return {{"vr_controller", f},
          {"mps2940", f},
          {"rail_adjust", {{"0x10", f}, {"0x15", f}}},
          {"pmic", {{"0x49", f}, {"0x4B", f}}}};
}

std::vector<Knob> Knobs() {
  nlohmann::json everyRegister = nlohmann::json::array();
  for (int reg = 0; reg < 256; ++reg) everyRegister.push_back(reg);
  nlohmann::json padPages = nlohmann::json::array();
  for (uint32_t group = 0; group < 0x20; ++group)
    if (const uint64_t dw0 = vexasim::PchGpio::Dw0Address(0x08000000 | group << 16))
      padPages.push_back(dw0 & ~0xFFFull);
  nlohmann::json codes = nlohmann::json::object();
  for (const char* command : {"0x01", "0x10", "0x11", "0x14", "0x15", "0x1A", "0x22", "0x23"})
    codes[command] = 7;
  const auto section = [](const char* name, nlohmann::json faults) {
    return nlohmann::json{{name, {{"faults", std::move(faults)}}}};
  };
  return {
      {"smbus bus_error", kSmbus, section("smbus", {{"bus_error", true}})},
      {"smbus never_completes", kSmbus, section("smbus", {{"never_completes", true}})},
      {"smbus stuck_semaphore -1", kSmbus, section("smbus", {{"stuck_semaphore", -1}})},
      {"smbus devices absent", kSmbus, OnEveryTarget({{"absent", true}})},
      {"smbus devices nack_reads", kSmbus, OnEveryTarget({{"nack_reads", everyRegister}})},
      {"mailbox busy_polls 3", kMailbox, section("processor", {{"busy_polls", 3}})},
      {"mailbox busy_polls -1", kMailbox, section("processor", {{"busy_polls", -1}})},
      {"mailbox readback_differs", kMailbox, section("processor", {{"readback_differs", true}})},
      {"mailbox completion_codes 7", kMailbox, section("processor", {{"completion_codes", codes}})},
      {"global lock stuck_semaphore -1", kGlobalLock,
       section("global_lock", {{"stuck_semaphore", -1}})},
      {"superio absent", kSuperIo, section("superio", {{"absent", true}}), true},
      {"monitor absent", kMonitor, section("monitor", {{"absent", true}}), true},
      {"pad pages unmappable_pages", kPads, section("pch_gpio", {{"unmappable_pages", padPages}})},
  };
}

// A value the item accepts and that differs from `current` where it can.
int32_t ValidValueOtherThan(const ItemInfo& info, int32_t current) {
  if (info.count > 1) return (current + 1) % info.count;
  if (info.highLimit > info.lowLimit) {
    const int32_t step = info.step > 0 ? info.step : 1;
    return current + step <= info.highLimit && current >= info.lowLimit ? current + step
                                                                        : info.lowLimit;
  }
  return current;
}

class ItemDeviceFaultMatrix : public ItemFaultMatrix {};

TEST_P(ItemDeviceFaultMatrix, EveryDeviceFaultEndsAsDefined) {
  LoadProvider();
  std::vector<uint32_t> ids;
  for (uint32_t id : RegisteredIds())
    if (vexa::ItemGroup(id) == GetParam()) ids.push_back(id);
  ASSERT_FALSE(ids.empty());
  std::vector<std::pair<Knob, vexasim::BoardConfig>> knobs;
  for (Knob& knob : Knobs()) knobs.emplace_back(knob, vexasim::Variant(knob.patch));
  const vexasim::BoardConfig reference = vexasim::ReferenceBoardConfig();
  int cells = 0, faultedCells = 0, succeeded = 0, failed = 0, unregistered = 0;
  for (uint32_t id : ids) {
    const ItemInfo info = Info(id);
    const Outcome current = Run(reference, id, Call::kGet, 0);
    const int32_t value = ValidValueOtherThan(info, current.value);
    for (Call call : {Call::kGet, Call::kSetStoreApply}) {
      SCOPED_TRACE(testing::Message()
                   << std::hex << "item 0x" << id << (call == Call::kGet ? " GetItem" : " SetItem ")
                   << std::dec << (call == Call::kGet ? "" : std::to_string(value)));
      const Outcome clean = call == Call::kGet ? current : Run(reference, id, call, value);
      ++cells;
      EXPECT_TRUE(KnownStatus(clean.status)) << clean.status;
      for (const auto& [knob, config] : knobs) {
        if ((clean.touched & knob.touch) == 0) continue;
        SCOPED_TRACE(knob.name);
        const Outcome o = Run(config, id, call, value);
        ++cells;
        ++faultedCells;
        // An item the fault keeps off the list is an ending the host knows.
        if (!o.registered) {
          ++unregistered;
          continue;
        }
        EXPECT_TRUE(KnownStatus(o.status)) << o.status;
        EXPECT_EQ(o.liveMaps, o.liveMapsBefore);
        EXPECT_EQ(o.liveAllocs, o.liveAllocsBefore);
        ++(Succeeded(o.status) ? succeeded : failed);
        if (Succeeded(o.status) && !knob.silent) {
          EXPECT_EQ(o.value, clean.value) << "success with another value";
          EXPECT_TRUE(o.variables == clean.variables) << "success with other variables";
          EXPECT_TRUE(o.writes == clean.writes) << "success with other device writes";
        }
      }
    }
  }
  std::printf(
      "item device fault matrix, group %02X: %d cells, %d with a fault: %d succeeded, %d failed, "
      "%d not offered\n",
      GetParam(), cells, faultedCells, succeeded, failed, unregistered);
}

INSTANTIATE_TEST_SUITE_P(Groups, ItemDeviceFaultMatrix, ::testing::ValuesIn(kGroups),
                         [](const auto& test) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Group%02X", test.param);
                           return std::string(name);
                         });

INSTANTIATE_TEST_SUITE_P(Groups, ItemFaultMatrix, ::testing::ValuesIn(kGroups),
                         [](const auto& test) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Group%02X", test.param);
                           return std::string(name);
                         });

}  // namespace
}  // namespace vexatest::variables_fault_matrix
