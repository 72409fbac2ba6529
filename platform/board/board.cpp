#include "board.h"

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "common/state_file.h"
#include "boards/boards.h"

namespace vexasim {

Board::Board() : memory_(log_, clock_) {}
Board::~Board() = default;

uint32_t Board::PortRead(uint16_t port, uint32_t size) {
  PortDevice* d = ports_.DeviceAt(port);
  uint32_t v = d != nullptr ? d->PortRead(port, size) : (size == 1 ? 0xFFu : 0xFFFFFFFFu);
  if (size == 1) v &= 0xFF;
  log_.Record(AccessKind::kPortRead, port, v, size, clock_.NowMs());
  return v;
}

void Board::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  if (size == 1) value &= 0xFF;
  log_.Record(AccessKind::kPortWrite, port, value, size, clock_.NowMs());
  if (PortDevice* d = ports_.DeviceAt(port)) d->PortWrite(port, value, size);
}

void Board::PortWriteWithRegisters(uint16_t port, uint32_t value, const SmiRegisters& regs) {
  value &= 0xFF;
  log_.Record(AccessKind::kSmi, port, value, 1, clock_.NowMs());
  if (PortDevice* d = ports_.DeviceAt(port)) d->PortWriteWithRegisters(port, value, regs);
}

uint64_t Board::Msr(uint32_t index) const {
  auto it = msrs_.find(index);
  return it == msrs_.end() ? 0 : it->second;
}

void Board::AttachMsr(uint32_t first, uint32_t last, MsrDevice* device) {
  msr_claims_.insert(msr_claims_.begin(), {first, last, device});
}

uint64_t Board::MsrRead(uint32_t index) {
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
      return;
    }
  }
  msrs_[index] = value;
}

CpuidResult Board::Cpuid(uint32_t leaf, uint32_t subleaf) {
  log_.Record(AccessKind::kCpuid, leaf, subleaf, 0, clock_.NowMs());
  auto it = cpuid_.find({leaf, subleaf});
  if (it == cpuid_.end()) it = cpuid_.find({leaf, 0});
  return it == cpuid_.end() ? CpuidResult{0, 0, 0, 0} : it->second;
}

uint32_t Board::ReadTickCount() {
  clock_.Advance(clock_.TickReadCostMs());
  return static_cast<uint32_t>(clock_.NowMs());
}

void Board::SleepMs(uint32_t ms) {
  log_.Record(AccessKind::kSleep, 0, ms, 0, clock_.NowMs());
  clock_.Advance(ms);
}

void Board::DebugOutput(const char* text) {
  debug_.emplace_back(text == nullptr ? "" : text);
  if (echo_debug_) std::fputs(debug_.back().c_str(), stderr);
}

void Board::SaveState(nlohmann::json& state) const {
  state = nlohmann::json::object();
  state[kStateFormatKey] = kStateFormat;
  for (const auto& d : devices_) {
    nlohmann::json s;
    d->SaveState(s);
    if (!s.is_null()) state[d->Name()] = std::move(s);
  }
}

void Board::LoadState(const nlohmann::json& state) {
  for (const auto& d : devices_) {
    auto it = state.find(d->Name());
    if (it != state.end()) d->LoadState(*it);
  }
}

bool Board::LoadStateChecked(const nlohmann::json& state, std::string* error) {
  if (!state.is_object()) {
    *error = "not a board state (a JSON object of device sections)";
    return false;
  }
  for (const auto& [key, value] : state.items()) {
    if (key == kStateFormatKey) {
      if (value != kStateFormat) {
        *error = "not a board state of this tool (\"" + std::string(kStateFormatKey) + "\" is " +
                 value.dump() + ", not \"" + kStateFormat + "\")";
        return false;
      }
      continue;
    }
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
  return true;
}

bool Board::SaveStateFile(const std::string& path, std::string* error) const {
  nlohmann::json state;
  SaveState(state);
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
            return LoadStateChecked(state, reason);
          },
          &why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

namespace {
std::unique_ptr<Board>& CurrentSlot() {
  static std::unique_ptr<Board> board;
  return board;
}
}  // namespace

Board& CurrentBoard() {
  auto& slot = CurrentSlot();
  if (!slot) slot = BuildBoard(ReferenceBoardConfig());
  return *slot;
}

std::unique_ptr<Board> InstallBoard(std::unique_ptr<Board> board) {
  auto previous = std::move(CurrentSlot());
  CurrentSlot() = std::move(board);
  return previous;
}

}  // namespace vexasim
