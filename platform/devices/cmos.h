// The real-time clock's battery-backed CMOS RAM behind the index/data ports
// 0x70/0x71 (bit 7 of the index is the NMI mask, not part of the address).
// The clock keeps time with the board's virtual clock: seconds, minutes,
// hours, weekday, day, month, year (registers 0..9) and the century (0x32)
// in BCD, 24-hour mode; register A shows update-in-progress during the last
// millisecond before each second ticks (a read of it takes a millisecond of
// the bus, so a poll for the edge ends); register B's SET bit stops the
// clock while software writes a new time; register D says the battery is
// good. The time registers are saved with the rest of the RAM.
#pragma once

#include <array>
#include <cstdint>

#include "board/board.h"

namespace vexasim {

class Cmos : public Device, public PortDevice {
 public:
  static constexpr uint16_t kIndexPort = 0x70;
  static constexpr uint16_t kDataPort = 0x71;
  static constexpr uint8_t kRegisterA = 0x0A, kRegisterB = 0x0B, kRegisterD = 0x0D;
  static constexpr uint8_t kUpdateInProgress = 0x80;  // register A
  static constexpr uint8_t kSet = 0x80;               // register B
  static constexpr uint8_t kCentury = 0x32;

  explicit Cmos(VirtualClock& clock);

  const char* Name() const override { return "cmos"; }
  uint8_t Byte(uint8_t index) const { return bytes_[index & 0x7F]; }
  // The clock's time now, in seconds since 1970-01-01 00:00:00.
  int64_t Seconds() const;
  void SetByte(uint8_t index, uint8_t value) { bytes_[index & 0x7F] = value; }

  uint32_t PortRead(uint16_t port, uint32_t size) override;
  void PortWrite(uint16_t port, uint32_t value, uint32_t size) override;

  void SaveState(nlohmann::json& state) const override;
  void LoadState(const nlohmann::json& state) override;
  // The virtual time the time registers hold: a board loaded from its state
  // file goes on from there, not from the registers' time counted again.
  void SaveVolatile(nlohmann::json& state) const override;
  void LoadVolatile(const nlohmann::json& state) override;

 private:
  // Brings the time registers to the time now.
  void Tick() const;
  // The time the registers hold, and the registers for a time.
  int64_t RegisterSeconds() const;
  void StoreSeconds(int64_t seconds) const;

  VirtualClock& clock_;
  // Kept up to date whenever they are looked at (a read, a save).
  mutable std::array<uint8_t, 128> bytes_{};
  uint8_t index_ = 0;
  mutable uint64_t registers_at_ms_ = 0;  // the virtual time the time registers hold
};

}  // namespace vexasim
