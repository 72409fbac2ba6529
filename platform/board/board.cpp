#include "board.h"

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "boards/boards.h"
#include "common/state_file.h"

namespace vexasim {

namespace {

constexpr const char* kClockKey = "clock";
constexpr const char* kMsrKey = "msr";

// What of `now` differs from `described`, object by object; null when
// nothing does. Keys `described` lacks (an MSR first written) are kept.
nlohmann::json Difference(const nlohmann::json& described, const nlohmann::json& now) {
  if (!described.is_object() || !now.is_object()) return described == now ? nlohmann::json() : now;
  nlohmann::json changed = nlohmann::json::object();
  for (const auto& [key, value] : now.items()) {
    auto it = described.find(key);
    nlohmann::json d = it == described.end() ? value : Difference(*it, value);
    if (!d.is_null()) changed[key] = std::move(d);
  }
  return changed.empty() ? nlohmann::json() : changed;
}

// A register value: a JSON number of no sign or fraction (a parsed file
// gives unsigned ones; a state made in code may give signed ones).
bool IsWholeNumber(const nlohmann::json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

// Register files that take any index: the MSR file and the mailbox's VF
// words (domain and sub-index).
constexpr struct {
  const char* path;
  size_t digits;
} kOpenMaps[] = {
    {"volatile.msr", 8},
    {"volatile.processor.vf", 4},
};

// A saved volatile state names only devices and registers the board has,
// with values of their kind; an open map takes any index.
bool CheckVolatile(const nlohmann::json& described, const nlohmann::json& saved,
                   const std::string& path, int depth, std::string* error) {
  if (described.is_object()) {
    if (!saved.is_object()) {
      *error = path + ": must be an object";
      return false;
    }
    size_t open_digits = 0;
    for (const auto& open : kOpenMaps)
      if (path == open.path) open_digits = open.digits;
    for (const auto& [key, value] : saved.items()) {
      const std::string at = path + "." + key;
      auto it = described.find(key);
      if (it != described.end()) {
        if (!CheckVolatile(*it, value, at, depth + 1, error)) return false;
        continue;
      }
      if (open_digits != 0) {
        const bool index = key.size() > 2 && key.size() <= open_digits + 2 &&
                           key.rfind("0x", 0) == 0 &&
                           key.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos;
        if (index && IsWholeNumber(value)) continue;
        *error = at + ": must be an index of 0x and up to " + std::to_string(open_digits) +
                 " hexadecimal digits, of a whole number";
        return false;
      }
      *error = at + (depth == 0 ? ": unknown device" : ": unknown register");
      return false;
    }
    return true;
  }
  const bool same_kind = described.is_boolean() ? saved.is_boolean() : IsWholeNumber(saved);
  if (!same_kind) {
    *error =
        path + (described.is_boolean() ? ": must be true or false" : ": must be a whole number");
    return false;
  }
  return true;
}

}  // namespace

std::string HexKey(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

uint64_t HexIndex(const std::string& key) {
  return std::stoull(key.substr(2), nullptr, 16);
}

uint64_t StateNumber(const nlohmann::json& object, const std::string& key, uint64_t max,
                     const std::string& within) {
  const nlohmann::json& value = object.at(key);
  if (!IsWholeNumber(value) || value.get<uint64_t>() > max)
    throw std::invalid_argument((within.empty() ? key : within + "." + key) +
                                ": must be a whole number from 0 to " + std::to_string(max));
  return value.get<uint64_t>();
}

nlohmann::json ByteRegisters(std::span<const uint8_t> bytes, uint64_t first) {
  nlohmann::json object = nlohmann::json::object();
  for (size_t i = 0; i < bytes.size(); ++i) object[HexKey(first + i)] = bytes[i];
  return object;
}

void LoadByteRegisters(const nlohmann::json& object, std::span<uint8_t> bytes,
                       const std::string& within, uint64_t first) {
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(StateNumber(object, HexKey(first + i), 0xFF, within));
}

// memory_ takes log_ and clock_, so the class must keep declaring those two first: members are
// constructed in declaration order.
Board::Board() : memory_(log_, clock_) {}
Board::~Board() = default;

uint32_t Board::PortRead(uint16_t port, uint32_t size) {
  PortDevice* d = ports_.DeviceAt(port);
  // A port no device claims reads as all ones: 0xFF for a byte, 0xFFFFFFFF for other sizes.
  uint32_t v = d != nullptr ? d->PortRead(port, size) : (size == 1 ? 0xFFu : 0xFFFFFFFFu);
  if (size == 1) v &= 0xFF;
  log_.Record(AccessKind::kPortRead, port, v, size, clock_.NowMs());
  return v;
}

void Board::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  if (size == 1) value &= 0xFF;
  // Logged before the device acts, so records the device adds while handling the write follow
  // their cause. PortRead has to log afterwards, because the value is known only then.
  log_.Record(AccessKind::kPortWrite, port, value, size, clock_.NowMs());
  if (PortDevice* d = ports_.DeviceAt(port)) d->PortWrite(port, value, size);
}

void Board::PortWriteWithRegisters(uint16_t port, uint32_t value, const SmiRegisters& regs) {
  // This kind of write is always one byte wide, whatever the caller passes.
  value &= 0xFF;
  log_.Record(AccessKind::kSmi, port, value, 1, clock_.NowMs());
  if (PortDevice* d = ports_.DeviceAt(port)) d->PortWriteWithRegisters(port, value, regs);
}

uint64_t Board::Msr(uint32_t index) const {
  auto it = msrs_.find(index);
  return it == msrs_.end() ? 0 : it->second;
}

void Board::AttachMsr(uint32_t first, uint32_t last, MsrDevice* device) {
  // New claims go to the front and lookups stop at the first match, so the latest claim wins where
  // ranges overlap. The device is not owned and must outlive its use here.
  msr_claims_.insert(msr_claims_.begin(), {first, last, device});
}

uint64_t Board::MsrRead(uint32_t index) {
  // The stored value is the fallback for an unclaimed index; a register never set reads as 0.
  uint64_t v = Msr(index);
  for (const auto& c : msr_claims_) {
    if (index >= c.first && index <= c.last) {
      v = c.device->MsrRead(index);
      break;
    }
  }
  log_.Record(AccessKind::kMsrRead, index, v, 8, clock_.NowMs());
  return v;
}

void Board::MsrWrite(uint32_t index, uint64_t value) {
  log_.Record(AccessKind::kMsrWrite, index, value, 8, clock_.NowMs());
  for (const auto& c : msr_claims_) {
    if (index >= c.first && index <= c.last) {
      c.device->MsrWrite(index, value);
      // A claimed write never reaches msrs_, so Msr() keeps returning the stored value, not the
      // device's.
      return;
    }
  }
  msrs_[index] = value;
}

CpuidResult Board::Cpuid(uint32_t leaf, uint32_t subleaf) {
  log_.Record(AccessKind::kCpuid, leaf, subleaf, 0, clock_.NowMs());
  auto it = cpuid_.find({leaf, subleaf});
  // An unlisted subleaf falls back to subleaf 0 of the same leaf: with only {7, 0} set, a query
  // for {7, 3} gets that entry. An unknown leaf gives zeros.
  if (it == cpuid_.end()) it = cpuid_.find({leaf, 0});
  return it == cpuid_.end() ? CpuidResult{0, 0, 0, 0} : it->second;
}

uint32_t Board::ReadTickCount() {
  // Reading the clock costs virtual time, so a loop that polls the tick count for a timeout can
  // end without sleeping. The 32-bit result wraps after about 49.7 days.
  clock_.Advance(clock_.TickReadCostMs());
  return static_cast<uint32_t>(clock_.NowMs());
}

void Board::SleepMs(uint32_t ms) {
  // Logged first, so the entry carries the time at which the sleep began.
  log_.Record(AccessKind::kSleep, 0, ms, 0, clock_.NowMs());
  clock_.Advance(ms);
}

void Board::DebugOutput(const char* text) {
  debug_.emplace_back(text == nullptr ? "" : text);
  if (echo_debug_) std::fputs(debug_.back().c_str(), stderr);
}

void Board::SaveState(nlohmann::json& state, StateParts parts) const {
  state = nlohmann::json::object();
  state[kStateFormatKey] = kStateFormat;
  for (const auto& d : devices_) {
    nlohmann::json s;
    d->SaveState(s);
    if (!s.is_null()) state[d->Name()] = std::move(s);
  }
  if (parts == StateParts::kWhole) {
    nlohmann::json running;
    SaveVolatile(running);
    if (!running.empty()) state[kVolatileKey] = std::move(running);
  }
}

void Board::LoadState(const nlohmann::json& state) {
  for (const auto& d : devices_) {
    // A device without a section keeps its present state, and sections no device claims are
    // ignored.
    auto it = state.find(d->Name());
    if (it != state.end()) d->LoadState(*it);
  }
}

bool Board::LoadStateChecked(const nlohmann::json& state, std::string* error, StateParts parts) {
  if (!state.is_object()) {
    *error = "not a board state (a JSON object of device sections)";
    return false;
  }
  // A state of the first format is the non-volatile part alone.
  bool with_volatile = true;
  if (auto format = state.find(kStateFormatKey); format != state.end()) {
    with_volatile = *format == kStateFormat;
    if (!with_volatile && *format != kFirstStateFormat) {
      *error = "not a board state of this tool (\"" + std::string(kStateFormatKey) + "\" is " +
               format->dump() + ", not \"" + kStateFormat + "\")";
      return false;
    }
  }
  for (const auto& [key, value] : state.items()) {
    if (key == kStateFormatKey || (with_volatile && key == kVolatileKey)) continue;
    bool known = false;
    for (const auto& d : devices_) known = known || key == d->Name();
    if (!known) {
      *error = "not a board state: unknown section \"" + key + "\"";
      return false;
    }
  }
  for (const auto& d : devices_) {
    auto it = state.find(d->Name());
    if (it == state.end()) continue;
    try {
      d->LoadState(*it);
    } catch (const std::exception& e) {
      *error = "section \"" + std::string(d->Name()) + "\": " + e.what();
      return false;
    }
  }
  auto running = state.find(kVolatileKey);
  if (!with_volatile || running == state.end()) return true;
  if (parts == StateParts::kWhole) return LoadVolatile(*running, error);
  // Checked all the same, so that a start refuses the file a run refuses.
  std::string why;
  if (!CheckVolatile(DescribedVolatile(), *running, kVolatileKey, 0, &why)) {
    *error = why;
    return false;
  }
  return true;
}

void Board::KeepRegistersAsDescribed() {
  described_volatile_ = std::make_unique<nlohmann::json>();
  SaveFullVolatile(*described_volatile_);
}

void Board::SaveFullVolatile(nlohmann::json& state) const {
  state = nlohmann::json::object();
  state[kClockKey] = {{"now_ms", clock_.NowMs()}};
  nlohmann::json& msrs = state[kMsrKey] = nlohmann::json::object();
  for (const auto& [index, value] : msrs_) msrs[HexKey(index)] = value;
  for (const auto& d : devices_) {
    nlohmann::json s;
    d->SaveVolatile(s);
    if (!s.is_null()) state[d->VolatileKey()] = std::move(s);
  }
}

const nlohmann::json& Board::DescribedVolatile() const {
  if (!described_volatile_) {
    described_volatile_ = std::make_unique<nlohmann::json>();
    SaveFullVolatile(*described_volatile_);
  }
  return *described_volatile_;
}

void Board::SaveVolatile(nlohmann::json& state) const {
  nlohmann::json now;
  SaveFullVolatile(now);
  state = Difference(DescribedVolatile(), now);
  if (state.is_null()) state = nlohmann::json::object();
}

bool Board::LoadVolatile(const nlohmann::json& state, std::string* error) {
  const nlohmann::json& described = DescribedVolatile();
  if (!CheckVolatile(described, state, kVolatileKey, 0, error)) return false;
  nlohmann::json merged = described;
  merged.merge_patch(state);
  std::string where;
  auto load_registers = [&](const nlohmann::json& full) {
    where = std::string(kVolatileKey) + "." + kMsrKey;
    msrs_.clear();
    for (const auto& [index, value] : full[kMsrKey].items())
      msrs_[static_cast<uint32_t>(HexIndex(index))] = StateNumber(full[kMsrKey], index, UINT64_MAX);
    for (const auto& d : devices_) {
      where = std::string(kVolatileKey) + "." + d->VolatileKey();
      if (auto it = full.find(d->VolatileKey()); it != full.end()) d->LoadVolatile(*it);
    }
  };
  nlohmann::json before;
  SaveFullVolatile(before);
  try {
    load_registers(merged);
  } catch (const std::exception& e) {
    *error = where + "." + e.what();
    load_registers(before);  // a value out of range leaves the board as it was
    return false;
  }
  // Time only moves on, with the registers in place: events that fall due on
  // the way run.
  const uint64_t now_ms = merged[kClockKey]["now_ms"].get<uint64_t>();
  if (now_ms > clock_.NowMs()) clock_.Advance(now_ms - clock_.NowMs());
  return true;
}

bool Board::SaveStateFile(const std::string& path, std::string* error) const {
  nlohmann::json state;
  SaveState(state, StateParts::kWhole);
  const std::string text = state.dump(1) + "\n";
  std::string why;
  if (!WriteFileAtomically(path, text.data(), text.size(), &why)) {
    if (error) *error = "board state not saved: " + why;
    return false;
  }
  return true;
}

bool Board::LoadStateFile(const std::string& path, std::string* error) {
  BoardStateFile file;
  std::string why;
  if (!file.Open(
          path, false,
          [this](const nlohmann::json& state, std::string* reason) {
            return LoadStateChecked(state, reason, StateParts::kWhole);
          },
          &why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

namespace {
// A function-local static is built on first call, so the slot is usable even during static
// initialization.
std::unique_ptr<Board>& CurrentSlot() {
  static std::unique_ptr<Board> board;
  return board;
}
}  // namespace

Board& CurrentBoard() {
  auto& slot = CurrentSlot();
  // Also rebuilds the reference board after a null board was installed.
  if (!slot) slot = BuildBoard(ReferenceBoardConfig());
  return *slot;
}

std::unique_ptr<Board> InstallBoard(std::unique_ptr<Board> board) {
  // The result is null if no board existed yet. The caller owns the previous board, and references
  // from CurrentBoard() to it last only as long as it is kept.
  auto previous = std::move(CurrentSlot());
  CurrentSlot() = std::move(board);
  return previous;
}

}  // namespace vexasim
