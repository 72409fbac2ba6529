/*
 * Emulates 128 bytes of CMOS RAM reached in two steps: a write to the index port selects a byte,
 * then the data port reads or writes it. The index stays put between accesses, and saved state
 * carries the bytes but not the index.
 */
#include "devices/cmos.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "devices/installers.h"

namespace vexasim {

uint32_t Cmos::PortRead(uint16_t port, uint32_t size) {
  (void)size;
  return port == kIndexPort ? index_ : bytes_[index_];
}

void Cmos::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  (void)size;
  // The seven-bit mask keeps index_ inside the 128-byte array, so data accesses need no check of
  // their own.
  if (port == kIndexPort)
    index_ = static_cast<uint8_t>(value & 0x7F);
  else
    bytes_[index_] = static_cast<uint8_t>(value);
}

void Cmos::SaveState(nlohmann::json& state) const {
  std::string hex;
  for (uint8_t b : bytes_) {
    char t[3];
    std::snprintf(t, sizeof t, "%02X", b);
    hex += t;
  }
  state = {{"bytes", hex}};
}

void Cmos::LoadState(const nlohmann::json& state) {
  if (!state.is_object()) throw std::runtime_error("must be an object with \"bytes\"");
  const auto it = state.find("bytes");
  if (it == state.end()) return;
  if (!it->is_string()) throw std::runtime_error("\"bytes\" must be a text of hexadecimal digits");
  const std::string hex = it->get<std::string>();
  if (hex.size() > 2 * bytes_.size() || hex.size() % 2 != 0 ||
      hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw std::runtime_error("\"bytes\" must be at most " + std::to_string(bytes_.size()) +
                             " bytes as pairs of hexadecimal digits");
  // The whole text was checked above, so a bad one changes nothing. "1A2B" sets bytes 0 and 1 and
  // leaves the rest as they were.
  for (size_t i = 0; 2 * i + 1 < hex.size(); ++i)
    bytes_[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
}

void InstallCmos(Board& board, const BoardConfig& config) {
  (void)config;
  auto& cmos = board.Add<Cmos>();
  board.Ports().Attach(Cmos::kIndexPort, Cmos::kDataPort, &cmos);
}

}  // namespace vexasim
