// One program built in every tree, run once on Linux and once under Wine, that
// drives the deliverables through a fixed script of calls on the simulated
// board and writes a canonical record of each call: what the deliverable
// answered (status, value, host buffer, result code, message, progress
// reports), its debug traces and every access the board saw. Two records of
// the same script must agree line for line; `compare` shows the first call
// where they do not.
//
//   differential provider [--board PATCH.json] RECORD   (32-bit trees)
//   differential fwupdate [--board PATCH.json] RECORD
//   differential host-cpuid PATCH.json                  (Windows trees)
//   differential compare LINUX_RECORD WINDOWS_RECORD
#ifdef _WIN32
#include <intrin.h>
#endif

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "boards/boards.h"
#include "common/update_library.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "devices/pch_gpio.h"
#include "devices/smbus_controller.h"
#include "devices/variable_store.h"
#include "hwaccess/hwio.h"
#ifdef VEXA_DIFFERENTIAL_PROVIDER
#include "itmhost/item_host.h"
#endif

namespace {

// --- the record ---

// FNV-1a over the 64-bit words of a block (and its last bytes) that the
// record shows by digest: the flash, a backup, the variables.
uint64_t Digest(const uint8_t* bytes, size_t size) {
  uint64_t h = 0xCBF29CE484222325ull;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = (h ^ word) * 0x100000001B3ull;
  }
  for (; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

// The firmware variables (names, GUIDs, attributes, contents) by digest.
uint64_t VariablesDigest(vexasim::Board& board) {
  const auto* store = board.Find<vexasim::VariableStore>();
  if (store == nullptr) return 0;
  std::vector<uint8_t> bytes, data;
  for (const auto& [name, guid] : store->Keys()) {
    uint32_t attributes = 0;
    store->Get(name, guid, &data, &attributes);
    const std::string narrow = vexasim::VariableStore::Narrow(name);
    const uint32_t words[] = {guid.data1, guid.data2, guid.data3, attributes,
                              static_cast<uint32_t>(data.size())};
    bytes.insert(bytes.end(), narrow.begin(), narrow.end() + 1);
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(words),
                 reinterpret_cast<const uint8_t*>(words) + sizeof words);
    bytes.insert(bytes.end(), guid.data4, guid.data4 + sizeof guid.data4);
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  return Digest(bytes.data(), bytes.size());
}

// Lines of one call: "@ <config> | <call>" opens it, then "= " the answer,
// "t " the traces, "a " the board's accesses (a run of equal accesses as one
// line with its count).
class Record {
 public:
  explicit Record(const char* path) : file_(std::fopen(path, "wb")) {}
  ~Record() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  bool ok() const { return file_ != nullptr; }

  void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
    std::fputc('\n', file_);
  }

  // The traces and accesses of the call, then a fresh log for the next.
  void BoardSide(vexasim::Board& board) {
    for (const std::string& line : board.DebugLines()) {
      std::string shown;
      for (char c : line) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
      Line("t %s", shown.c_str());
    }
    board.ClearDebug();
    Line("v %016" PRIX64, VariablesDigest(board));
    std::vector<std::string> accesses;
    for (const vexasim::Access& a : board.Log().Entries()) {
      accesses.push_back(vexasim::Describe(a));
      if (a.kind != vexasim::AccessKind::kDecoded && a.lock_held) accesses.back() += " locked";
    }
    WriteAccesses(accesses);
    board.Log().Clear();
  }

 private:
  // A polling loop repeats a short run of accesses thousands of times: the
  // run is written once, then "x N" for its N - 1 repeats.
  static constexpr size_t kLongestLoop = 4;
  void WriteAccesses(const std::vector<std::string>& lines) {
    size_t i = 0;
    while (i < lines.size()) {
      size_t best_length = 1, best_repeats = 1;
      for (size_t length = 1; length <= kLongestLoop && i + 2 * length <= lines.size(); ++length) {
        size_t repeats = 1;
        while (i + (repeats + 1) * length <= lines.size() &&
               std::equal(lines.begin() + i, lines.begin() + i + length,
                          lines.begin() + i + repeats * length))
          ++repeats;
        if (repeats > 1 && repeats * length > best_repeats * best_length) {
          best_length = length;
          best_repeats = repeats;
        }
      }
      for (size_t k = 0; k < best_length; ++k) Line("a %s", lines[i + k].c_str());
      if (best_repeats > 1)
        Line("a x %u of the last %u", static_cast<unsigned>(best_repeats - 1),
             static_cast<unsigned>(best_length));
      i += best_length * best_repeats;
    }
  }

  FILE* file_;
};

// A board built from the reference description, `patch` and the run's own
// patch (--board), installed as the current one.
void InstallConfig(const nlohmann::json& base, const nlohmann::json& patch) {
  nlohmann::json config = vexasim::Variant(base);
  config.merge_patch(patch);
  vexasim::InstallBoard(vexasim::BuildBoard(config));
}

#ifdef VEXA_DIFFERENTIAL_PROVIDER
// --- the item provider ---

std::string Variables(vexasim::Board& board) {
  nlohmann::json state;
  board.SaveState(state);
  return state.value("variables", nlohmann::json()).dump();
}

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

// Board descriptions the provider runs on: the reference board, variants
// that change what the constructors find, and the device faults of the item
// fault matrix, each with the hardware it lies in ("touches"). A fault runs
// the items whose calls on the reference board touched its hardware; a
// fault that makes every transaction poll to its time-out ("get_only") runs
// their GetItem alone. A system without GetSystemFirmwareTable is not among
// them: Windows' kernel32 always exports it, so only the Linux side could be
// that system.
constexpr const char* kProviderBoards = R"json([
  {"name": "reference", "patch": {}},
  {"name": "no graphics", "patch": {"graphics": {"present": false}}},
  {"name": "vga disabled", "patch": {"graphics": {"vga_disabled": true}}},
  {"name": "pmic 0x48 present", "patch": {"pmic": {"0x48": {"present": true}}}},
  {"name": "no smbus", "patch": {"smbus": {"present": false}}},
  {"name": "smbus bus_error", "touches": "smbus", "patch": {"smbus": {"faults": {"bus_error": true}}}},
  {"name": "smbus never_completes", "touches": "smbus", "get_only": true,
   "patch": {"smbus": {"faults": {"never_completes": true}}}},
  {"name": "smbus stuck_semaphore -1", "touches": "smbus",
   "patch": {"smbus": {"faults": {"stuck_semaphore": -1}}}},
  {"name": "smbus devices absent", "touches": "smbus", "targets": {"absent": true}},
  {"name": "smbus devices nack_reads", "touches": "smbus", "targets": {"nack_reads": "all"}},
  {"name": "mailbox busy_polls 3", "touches": "mailbox",
   "patch": {"processor": {"faults": {"busy_polls": 3}}}},
  {"name": "mailbox busy_polls -1", "touches": "mailbox",
   "patch": {"processor": {"faults": {"busy_polls": -1}}}},
  {"name": "mailbox readback_differs", "touches": "mailbox",
   "patch": {"processor": {"faults": {"readback_differs": true}}}},
  {"name": "mailbox completion_codes 7", "touches": "mailbox",
   "patch": {"processor": {"faults": {"completion_codes": {"0x01": 7, "0x10": 7, "0x11": 7,
             "0x14": 7, "0x15": 7, "0x1A": 7, "0x22": 7, "0x23": 7}}}}},
  {"name": "global lock stuck_semaphore -1", "touches": "global lock",
   "patch": {"global_lock": {"faults": {"stuck_semaphore": -1}}}},
  {"name": "superio absent", "touches": "superio", "patch": {"superio": {"faults": {"absent": true}}}},
  {"name": "monitor absent", "touches": "monitor", "patch": {"monitor": {"faults": {"absent": true}}}},
  {"name": "pad pages unmappable", "touches": "pads",
   "patch": {"pch_gpio": {"faults": {"unmappable_pages": "every pad page"}}}}
])json";

// The patch of a board entry, with what it names in words spelt out.
nlohmann::json ProviderPatch(const nlohmann::json& entry) {
  if (!entry.contains("targets")) {
    nlohmann::json patch = entry["patch"];
    if (patch.contains("pch_gpio")) {
      nlohmann::json& pages = patch["pch_gpio"]["faults"]["unmappable_pages"] =
          nlohmann::json::array();
      for (uint32_t group = 0; group < 0x20; ++group)
        if (const uint64_t dw0 = vexasim::PchGpio::Dw0Address(0x08000000 | group << 16))
          pages.push_back(dw0 & ~0xFFFull);
    }
    return patch;
  }
  nlohmann::json faults = entry["targets"];
  if (faults.contains("nack_reads")) {
    faults["nack_reads"] = nlohmann::json::array();
    for (int reg = 0; reg < 256; ++reg) faults["nack_reads"].push_back(reg);
  }
  const nlohmann::json f = {{"faults", faults}};
  return {{"vr_controller", f},
          {"mps2940", f},
          {"rail_adjust", {{"0x10", f}, {"0x15", f}}},
          {"pmic", {{"0x49", f}, {"0x4B", f}}}};
}

// The hardware an access lies in, by the names the board table uses.
std::set<std::string> Touches(const vexasim::Access& a, uint16_t smbus_base) {
  std::set<std::string> hardware;
  if (a.lock_held) hardware.insert("global lock");
  const bool port =
      a.kind == vexasim::AccessKind::kPortRead || a.kind == vexasim::AccessKind::kPortWrite;
  if (port && a.address >= smbus_base && a.address < smbus_base + 0x10u) hardware.insert("smbus");
  if (port && (a.address == 0x2E || a.address == 0x2F || a.address == 0x295 || a.address == 0x296))
    hardware.insert("superio");
  if (port && a.address >= 0xA00 && a.address < 0xB00) hardware.insert("monitor");
  if ((a.kind == vexasim::AccessKind::kMsrRead || a.kind == vexasim::AccessKind::kMsrWrite) &&
      a.address == 0x150)
    hardware.insert("mailbox");
  if ((a.kind == vexasim::AccessKind::kMap || a.kind == vexasim::AccessKind::kMapFailed) &&
      (a.address & ~0xFFFFFFull) == vexasim::PchGpio::kPcrBase)
    hardware.insert("pads");
  return hardware;
}

constexpr uint32_t kHostBufferBytes = 1024;

void RecordAnswer(Record& record, const vexasim::ItemResult& r,
                  const std::vector<uint8_t>& buffer) {
  size_t shown = buffer.size();
  while (shown > 0 && buffer[shown - 1] == 0) --shown;
  record.Line("= status %" PRId32 " value %" PRId32 " bufferSize %" PRIu32 " buffer %s", r.status,
              r.value, r.buffer_size, Hex(buffer.data(), shown).c_str());
}

// The values a SetItem takes from the item's range: its two edges and the
// first value past the upper one.
std::vector<int32_t> EdgeValues(const ItemInfo& info) {
  if (info.count > 0) return {0, info.count - 1, info.count};
  return {info.lowLimit, info.highLimit, info.highLimit + 1};
}

int RunProvider(Record& record, const nlohmann::json& patch) {
  using vexasim::ItemHost;
  // The hardware each item's calls touched on the reference board.
  std::map<uint32_t, std::set<std::string>> touched;
  for (const nlohmann::json& entry : nlohmann::json::parse(kProviderBoards)) {
    const std::string name = entry["name"].get<std::string>();
    const std::string touches = entry.value("touches", "");
    InstallConfig(ProviderPatch(entry), patch);
    vexasim::Board& board = vexasim::CurrentBoard();
    const auto* smbus = board.Find<vexasim::SmbusController>();
    const uint16_t smbus_base = smbus != nullptr ? smbus->Base() : 0;
    const auto note = [&](uint32_t id) {
      if (name != "reference") return;
      for (const vexasim::Access& a : board.Log().Entries())
        touched[id].merge(Touches(a, smbus_base));
    };
    vexasim::SharedLibrary library;
    std::string error;
    record.Line("@ %s | load", name.c_str());
    if (!ItemHost::LoadProvider(library, ItemHost::ProviderPath(), &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    for (size_t i = 0; i < ItemHost::Items().size(); ++i) {
      const ItemInfo info = ItemHost::Info(i);
      std::string options;
      for (int32_t k = 0; info.options != nullptr && k < info.count; ++k)
        options += std::string(k ? "|" : "") + (info.options[k] ? info.options[k] : "(null)");
      record.Line(
          "= item %08" PRIX32 " \"%s\" flags %08" PRIX32 " default %" PRId32 " minimum %08" PRIX32
          " step %" PRId32 " count %" PRId32 " limits %" PRId32 "..%" PRId32 " options %s",
          info.id, info.caption ? info.caption : "(null)", info.flags, info.defaultValue,
          info.minimum, info.step, info.count, info.lowLimit, info.highLimit, options.c_str());
    }
    record.BoardSide(board);
    std::vector<uint8_t> buffer(kHostBufferBytes);
    for (size_t i = 0; i < ItemHost::Items().size(); ++i) {
      const ItemInfo info = ItemHost::Info(i);
      // Under a fault, the items of its hardware, with the lower edge only.
      if (!touches.empty() && touched[info.id].count(touches) == 0) continue;
      std::vector<int32_t> values = EdgeValues(info);
      if (!touches.empty()) values.resize(entry.value("get_only", false) ? 0 : 1);
      std::fill(buffer.begin(), buffer.end(), 0);
      record.Line("@ %s | %08" PRIX32 " GetItem", name.c_str(), info.id);
      RecordAnswer(record, ItemHost::Get(i, 0, buffer.data(), kHostBufferBytes), buffer);
      note(info.id);
      record.BoardSide(board);
      for (int32_t value : values) {
        for (uint32_t operation : {ITEM_OPERATION_STORE, ITEM_OPERATION_APPLY}) {
          // Items that take a list read it from the buffer: the value as
          // its first word, then a temperature.
          std::fill(buffer.begin(), buffer.end(), 0);
          const int32_t words[2] = {value, 50};
          std::memcpy(buffer.data(), words, sizeof words);
          record.Line("@ %s | %08" PRIX32 " SetItem %" PRId32 " operation %" PRIu32, name.c_str(),
                      info.id, value, operation);
          RecordAnswer(record, ItemHost::Set(i, value, operation, buffer.data(), sizeof words),
                       buffer);
          note(info.id);
          record.BoardSide(board);
        }
      }
    }
    record.Line("@ %s | end", name.c_str());
    record.Line("= variables %s", Variables(board).c_str());
    library.Close();
  }
  return 0;
}
#endif

// --- the firmware update library ---

constexpr uint32_t kFlashingCaller = 0x0000017F;
constexpr uint32_t kHandOffCaller = 0x00000101;
constexpr uint32_t kClearNvAndFtmActive = 0x00000800 | 0x00008000;

std::vector<std::string>* g_steps = nullptr;
const int32_t* g_block_count = nullptr;

void RecordStep(const FlashStepRecord* step) {
  char text[128];
  std::snprintf(text, sizeof text,
                "= step buffer %08" PRIX32 " offset %08" PRIX32 " length %" PRIu32
                " checksum %08" PRIX32 " command %u blocks %" PRId32,
                step->dataBuffer, step->flashOffset, step->length, step->checksum, step->command,
                g_block_count != nullptr ? *g_block_count : -1);
  g_steps->push_back(text);
}

struct UpdateOperation {
  const char* name;
  const char* board;  // patch of the reference board
  uint32_t caller;
  uint32_t flags;
  enum { kCheck, kCheckAndUpdate, kBackup } calls;
  // Also run once per mapping and allocation, with that one failing (the
  // operations that do not flash: each run of one that does costs a whole
  // update).
  bool fault_points;
};

// The operations of the update fault matrix.
constexpr UpdateOperation kUpdateOperations[] = {
    {"check", "{}", kFlashingCaller, 0, UpdateOperation::kCheck, true},
    {"check and update", "{}", kFlashingCaller, 0, UpdateOperation::kCheckAndUpdate, false},
    {"check and update, buffers allocated", R"({"flash_services": {"fsvc": false, "vsrv": false}})",
     kFlashingCaller, 0, UpdateOperation::kCheckAndUpdate, false},
    {"check and update, ClearNV and FTM flag", "{}", kFlashingCaller, kClearNvAndFtmActive,
     UpdateOperation::kCheckAndUpdate, false},
    {"hand-off update", "{}", kHandOffCaller, 0, UpdateOperation::kCheckAndUpdate, false},
    {"backup", R"({"flash_services": {"policy_active": false}})", kFlashingCaller, 0,
     UpdateOperation::kBackup, true},
};

enum class Fault { kNone, kMap, kAlloc };

// Mapping and allocation attempts of an operation's calls.
struct FaultPoints {
  int maps = 0, allocs = 0;
};

// One operation on a fresh board and library; with a fault, the `nth`
// mapping or allocation of its calls fails. False when the library does not
// load.
bool RunOperation(Record& record, const UpdateOperation& op, const nlohmann::json& patch,
                  const std::vector<uint8_t>& demo, Fault fault, int nth, FaultPoints* points) {
  InstallConfig(nlohmann::json::parse(op.board), patch);
  vexasim::Board& board = vexasim::CurrentBoard();
  std::string name = op.name;
  if (fault != Fault::kNone)
    name +=
        (fault == Fault::kMap ? ", mapping " : ", allocation ") + std::to_string(nth) + " fails";
  // The library writes into the capsule it is given.
  std::vector<uint8_t> capsule = demo;
  std::vector<std::string> steps;
  g_steps = &steps;
  vexasim::UpdateLibrary lib;
  std::string error;
  record.Line("@ %s | load", name.c_str());
  if (!lib.Load(vexasim::UpdateLibrary::DefaultPath(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  record.Line("= identity %s | %s | %s | %s.%s | %s | flash %08" PRIX32, lib.model,
              lib.model_string, lib.customer, lib.major_version, lib.minor_version, lib.date,
              *lib.flash_size);
  record.BoardSide(board);
  *lib.caller_id = op.caller;
  g_block_count = lib.block_count;
  auto& memory = board.Memory();
  *points = {};
  // Restarts the counts; with a fault, the nth mapping or allocation fails.
  memory.MemoryFaults().ClearAll();
  if (fault != Fault::kNone)
    memory.MemoryFaults().Set(fault == Fault::kMap ? "failed_mappings" : "failed_allocations",
                              nlohmann::json::array({nth}));
  const auto answer = [&](const char* call, uint32_t code) {
    record.Line("@ %s | %s", name.c_str(), call);
    record.Line("= code %08" PRIX32 " blocks %" PRId32 " message \"%s\"", code, *lib.block_count,
                lib.message);
    for (const std::string& step : steps) record.Line("%s", step.c_str());
    steps.clear();
    record.BoardSide(board);
    return code;
  };
  const auto callback = reinterpret_cast<uintptr_t>(&RecordStep);
  if (op.calls == UpdateOperation::kBackup) {
    static std::vector<uint8_t> backup(vexasim::kFlashImageSize);
    std::fill(backup.begin(), backup.end(), 0);
    uint32_t size = vexasim::kFlashImageSize;
    answer("FWUX_get_bios_image", lib.get_image(backup.data(), &size));
    record.Line("= backup size %08" PRIX32 " digest %016" PRIX64, size,
                Digest(backup.data(), backup.size()));
  } else {
    const uint32_t code =
        answer("FWUX_check_bios_image", lib.check(capsule.data(), callback, op.flags));
    if (code == 0 && op.calls == UpdateOperation::kCheckAndUpdate)
      answer("FWUX_update_bios_firmware", lib.update(capsule.data(), callback, op.flags));
  }
  points->maps = static_cast<int>(memory.MappingsCounted());
  points->allocs = static_cast<int>(memory.AllocationsCounted());
  memory.MemoryFaults().ClearAll();
  record.Line("@ %s | end", name.c_str());
  // A flash the run neither erased nor wrote holds the built-in image.
  vexasim::FlashChip& chip = *board.Find<vexasim::FlashChip>();
  char flash[40] = "untouched";
  if (!chip.Operations().empty())
    std::snprintf(flash, sizeof flash, "digest %016" PRIX64,
                  Digest(chip.Contents(), vexasim::kFlashImageSize));
  record.Line("= flash %s live mappings %u allocations %u variables %016" PRIX64, flash,
              static_cast<unsigned>(memory.LiveMappings()),
              static_cast<unsigned>(memory.LiveAllocations()), VariablesDigest(board));
  lib.Unload();
  return true;
}

// Each operation without faults, then (where it says so) once per mapping
// and allocation its calls make, with that one failing.
int RunUpdate(Record& record, const nlohmann::json& patch) {
  const std::vector<uint8_t> demo = vexasim::BuildCapsule(vexasim::DemoFlashImage().data());
  for (const UpdateOperation& op : kUpdateOperations) {
    FaultPoints clean, faulted;
    if (!RunOperation(record, op, patch, demo, Fault::kNone, 0, &clean)) return 1;
    if (!op.fault_points) continue;
    for (int nth = 1; nth <= clean.maps; ++nth)
      if (!RunOperation(record, op, patch, demo, Fault::kMap, nth, &faulted)) return 1;
    for (int nth = 1; nth <= clean.allocs; ++nth)
      if (!RunOperation(record, op, patch, demo, Fault::kAlloc, nth, &faulted)) return 1;
  }
  return 0;
}

// --- the processor of the host ---

// The board description whose CPUID answers as this machine's processor
// does, for every leaf the reference board describes.
int DescribeHostCpuid(const char* path) {
#ifdef _WIN32
  nlohmann::json leaves = nlohmann::json::object();
  const vexasim::BoardConfig reference = vexasim::ReferenceBoardConfig();
  for (const auto& [leaf, regs] : reference["processor"]["cpuid"].items()) {
    (void)regs;
    int r[4];
    __cpuidex(r, static_cast<int>(vexasim::ConfigNumber(leaf)), 0);
    nlohmann::json answer = nlohmann::json::array();
    char text[16];
    for (int v : r) {
      std::snprintf(text, sizeof text, "0x%" PRIX32, static_cast<uint32_t>(v));
      answer.push_back(text);
    }
    leaves[leaf] = answer;
  }
  std::ofstream(path, std::ios::binary)
      << nlohmann::json{{"processor", {{"cpuid", leaves}}}}.dump(2) << "\n";
  return 0;
#else
  (void)path;
  std::fprintf(stderr, "host-cpuid describes the processor the Windows build runs on\n");
  return 2;
#endif
}

// --- comparing two records ---

// A CPUID access: on Windows the provider executes the instruction, which
// the board never sees; on Linux the platform asks the board.
bool IsCpuidAccess(const std::string& line) {
  return line.rfind("a ", 0) == 0 && line.find(" ms cpuid ") != std::string::npos;
}

// The lines only the Linux side may have, each with its reason: the Linux
// record without them is compared with the Windows one, which must not have
// them either.
struct LinuxOnly {
  const char* what;
  bool (*matches)(const std::string& line);
  const char* reason;
};
constexpr LinuxOnly kLinuxOnly[] = {
    {"CPUID accesses", IsCpuidAccess,
     "the Windows build executes the instruction itself, the board does not see it"},
};

struct Call {
  std::vector<std::string> lines;
};

// The calls of a record; lines a listed difference allows are counted in
// `listed` (one count per entry of kLinuxOnly) and left out.
std::vector<Call> ReadCalls(const char* path, std::vector<size_t>* listed) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Call> calls;
  std::string line;
  while (std::getline(in, line)) {
    bool left_out = false;
    for (size_t k = 0; listed != nullptr && k < std::size(kLinuxOnly) && !left_out; ++k)
      if (kLinuxOnly[k].matches(line)) left_out = ++(*listed)[k] > 0;
    if (left_out) continue;
    if (line.rfind("@ ", 0) == 0 || calls.empty()) calls.emplace_back();
    calls.back().lines.push_back(line);
  }
  return calls;
}

void Show(const char* side, const Call* call, size_t from) {
  std::printf("--- %s:\n", side);
  if (call == nullptr) {
    std::printf("    (no such call)\n");
    return;
  }
  const size_t first = from > 8 ? from - 8 : 1;
  std::printf("    %s\n", call->lines[0].c_str());
  if (first > 1) std::printf("    ...\n");
  for (size_t i = first; i < call->lines.size() && i < from + 8; ++i)
    std::printf("%s %s\n", i == from ? ">>>" : "   ", call->lines[i].c_str());
  if (from + 8 < call->lines.size())
    std::printf("    ... %zu more\n", call->lines.size() - from - 8);
}

int Compare(const char* linux_path, const char* windows_path) {
  std::vector<size_t> listed(std::size(kLinuxOnly), 0);
  const std::vector<Call> lin = ReadCalls(linux_path, &listed);
  const std::vector<Call> win = ReadCalls(windows_path, nullptr);
  if (lin.empty() || win.empty()) {
    std::printf("empty record: %s has %zu calls, %s %zu\n", linux_path, lin.size(), windows_path,
                win.size());
    return 1;
  }
  for (size_t c = 0; c < lin.size() || c < win.size(); ++c) {
    const Call* l = c < lin.size() ? &lin[c] : nullptr;
    const Call* w = c < win.size() ? &win[c] : nullptr;
    if (l != nullptr && w != nullptr && l->lines == w->lines) continue;
    size_t from = 0;
    while (l != nullptr && w != nullptr && from < l->lines.size() && from < w->lines.size() &&
           l->lines[from] == w->lines[from])
      ++from;
    std::printf("call %zu differs (line %zu of the call):\n", c + 1, from + 1);
    Show("Linux", l, from);
    Show("Windows", w, from);
    return 1;
  }
  std::printf("%zu calls agree\n", lin.size());
  for (size_t k = 0; k < std::size(kLinuxOnly); ++k)
    std::printf("left out of the Linux record: %zu %s (%s)\n", listed[k], kLinuxOnly[k].what,
                kLinuxOnly[k].reason);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: differential provider|fwupdate [--board PATCH.json] RECORD\n"
               "       differential host-cpuid PATCH.json\n"
               "       differential compare LINUX_RECORD WINDOWS_RECORD\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "host-cpuid") return DescribeHostCpuid(args[1].c_str());
  if (args.size() == 3 && args[0] == "compare") return Compare(args[1].c_str(), args[2].c_str());
  nlohmann::json patch = nlohmann::json::object();
  if (args.size() == 4 && args[1] == "--board") {
    std::ifstream in(args[2], std::ios::binary);
    patch = nlohmann::json::parse(in, nullptr, false);
    if (!patch.is_object()) {
      std::fprintf(stderr, "%s: not a board description patch\n", args[2].c_str());
      return 2;
    }
    args.erase(args.begin() + 1, args.begin() + 3);
  }
  if (args.size() != 2) return Usage();
  Record record(args[1].c_str());
  if (!record.ok()) {
    std::fprintf(stderr, "%s: cannot write\n", args[1].c_str());
    return 2;
  }
  if (args[0] == "fwupdate") return RunUpdate(record, patch);
#ifdef VEXA_DIFFERENTIAL_PROVIDER
  if (args[0] == "provider") return RunProvider(record, patch);
#endif
  return Usage();
}
