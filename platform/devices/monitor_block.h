// The board's monitoring I/O block: 256 byte-wide ports at 0xA00 + offset
// holding live sensor readings as the embedded controller leaves them:
// temperatures as signed degrees Celsius (0xC1..0xC7 mean no sensor), fan
// and pump speeds as big-endian RPM pairs (high byte first), voltages as
// the ADC code before the board's divider (8 or 16 mV per step, by input).
//
// Decoded records: "monitor" op 1 read: address the offset, value the byte.
// Fault knobs: "absent" (every port reads 0xFF).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>

#include "board/board.h"

namespace vexasim {

class MonitorBlock : public Device, public PortDevice {
 public:
  static constexpr uint16_t kBase = 0xA00;
  enum Op : uint32_t { kRead = 1 };

  // The "monitor" section of a board description, read once; maps by offset
  // in the block.
  struct Description {
    std::map<uint8_t, int> temperatures_c;
    std::map<uint8_t, uint16_t> speeds_rpm;
    std::map<uint8_t, uint8_t> bytes;  // voltage codes
  };
  static Description Describe(const nlohmann::json& section);

  explicit MonitorBlock(Board& board) : board_(board) {}
  const char* Name() const override { return "monitor"; }

  uint8_t Byte(uint8_t offset) const { return bytes_[offset]; }
  void SetByte(uint8_t offset, uint8_t value) { bytes_[offset] = value; }
  // A temperature in whole degrees Celsius.
  void SetTemperature(uint8_t offset, int celsius) {
    bytes_[offset] = static_cast<uint8_t>(static_cast<int8_t>(celsius));
  }
  // A speed in RPM, high byte at `offset`.
  void SetSpeed(uint8_t offset, uint16_t rpm) {
    bytes_[offset] = static_cast<uint8_t>(rpm >> 8);
    bytes_[static_cast<uint8_t>(offset + 1)] = static_cast<uint8_t>(rpm);
  }

  uint32_t PortRead(uint16_t port, uint32_t size) override;
  void PortWrite(uint16_t port, uint32_t value, uint32_t size) override;

  // {"bytes": {"0x00": byte, ..., "0xFF": byte}}.
  void SaveVolatile(nlohmann::json& state) const override;
  void LoadVolatile(const nlohmann::json& state) override;

 private:
  Board& board_;
  std::array<uint8_t, 256> bytes_{};
};

}  // namespace vexasim
