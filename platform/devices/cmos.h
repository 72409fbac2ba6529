// The real-time clock's battery-backed CMOS RAM behind the index/data ports
// 0x70/0x71 (bit 7 of the index is the NMI mask, not part of the address).
#pragma once

#include <array>
#include <cstdint>

#include "board/board.h"

namespace vexasim {

class Cmos : public Device, public PortDevice {
 public:
  static constexpr uint16_t kIndexPort = 0x70;
  static constexpr uint16_t kDataPort = 0x71;

  const char* Name() const override { return "cmos"; }
  uint8_t Byte(uint8_t index) const { return bytes_[index & 0x7F]; }
  void SetByte(uint8_t index, uint8_t value) { bytes_[index & 0x7F] = value; }

  uint32_t PortRead(uint16_t port, uint32_t size) override;
  void PortWrite(uint16_t port, uint32_t value, uint32_t size) override;

  void SaveState(nlohmann::json& state) const override;
  void LoadState(const nlohmann::json& state) override;

 private:
  std::array<uint8_t, 128> bytes_{};
  uint8_t index_ = 0;
};

}  // namespace vexasim
