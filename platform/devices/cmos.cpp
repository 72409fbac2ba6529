#include "devices/cmos.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "devices/installers.h"

namespace vexasim {

uint32_t Cmos::PortRead(uint16_t port, uint32_t size) {
  (void)size;
  return port == kIndexPort ? index_ : bytes_[index_];
}

void Cmos::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  (void)size;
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
  const std::string hex = state.value("bytes", std::string());
  for (size_t i = 0; i < bytes_.size() && 2 * i + 1 < hex.size(); ++i)
    bytes_[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
}

void InstallCmos(Board& board, const BoardConfig& config) {
  (void)config;
  auto& cmos = board.Add<Cmos>();
  board.Ports().Attach(Cmos::kIndexPort, Cmos::kDataPort, &cmos);
}

}  // namespace vexasim
