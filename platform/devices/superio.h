// The Super I/O chip: configuration registers behind the index/data ports
// 0x2E/0x2F, its hardware monitor (fan controllers) behind 0x295/0x296, its
// GPIO groups and its watchdog timer.
//
// Configuration: two writes of 0x87 to the index port unlock the chip, 0xAA
// locks it. While unlocked, the index port selects a register and the data
// port reads or writes it; register 0x07 selects the logical device.
// Registers 0x00..0x2F are global, 0x30..0xFF belong to the selected logical
// device. Every logical device starts from its table of (index, default)
// pairs. Any data port access while locked, any index write while locked
// other than the unlock key, and an unlock key while already unlocked (a
// sequence begun inside another) counts as a violation.
//
// GPIO: a group's direction register has 1 for an input pin; reading its data
// register gives the latch for output pins and the level on the board's wire
// (SetPinInput) for input pins.
//
// Hardware monitor: register 0x4E (any bank) selects the bank in bits 3..0;
// its bits 7..4 are flags of the chip. Each fan controller bank holds its
// source (0x00), second and third source (0x1D, 0x1E) and multi-source enable
// (0x1F); bank 0x0C holds the software temperature inputs.
//
// Watchdog: logical device 0x08 register 0x30 bit 4 enables it, register
// 0xF9 is the timer value; logical device 0x0D register 0xF0 bit 3 selects
// its counting mode.
//
// Decoded records:
//   "superio" op 1 read / 2 write of a configuration register: address the
//             logical device, extra the register, value the byte. Selects of
//             the logical device are not recorded.
//   "hwm"     op 1 read / 2 write of a bank register: address the bank, extra
//             the register; op 3 read / 4 write of the bank select register
//             0x4E (address the bank before the access).
// Fault knobs: "absent" (every port reads 0xFF, writes are ignored).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>

#include "board/board.h"

namespace vexasim {

class SuperIo : public Device, public PortDevice {
 public:
  static constexpr uint16_t kIndexPort = 0x2E;
  static constexpr uint16_t kDataPort = 0x2F;
  static constexpr uint16_t kHwmIndexPort = 0x295;
  static constexpr uint16_t kHwmDataPort = 0x296;
  static constexpr uint8_t kUnlockKey = 0x87;
  static constexpr uint8_t kLockKey = 0xAA;
  static constexpr uint8_t kDeviceSelect = 0x07;
  static constexpr uint8_t kBankSelect = 0x4E;

  enum Op : uint32_t { kRead = 1, kWrite = 2, kBankRead = 3, kBankWrite = 4 };

  // The "superio" section of a board description, read once.
  struct Description {
    std::map<uint8_t, bool> pins;  // levels on the wires of GPIO input pins
    uint8_t bank_select = 0x80;    // register 0x4E at start
  };
  static Description Describe(const nlohmann::json& section);

  explicit SuperIo(Board& board);
  const char* Name() const override { return "superio"; }

  // Configuration register `reg` of logical device `device` (a global
  // register for reg < 0x30), as the chip holds it.
  uint8_t Reg(uint8_t device, uint8_t reg) const;
  void SetReg(uint8_t device, uint8_t reg, uint8_t value);
  uint8_t HwmReg(uint8_t bank, uint8_t reg) const { return banks_[bank & 0x0F][reg]; }
  void SetHwmReg(uint8_t bank, uint8_t reg, uint8_t value) { banks_[bank & 0x0F][reg] = value; }
  uint8_t BankSelect() const { return bank_select_; }
  void SetBankSelect(uint8_t value) { bank_select_ = value; }

  // The level on a GPIO pin's wire (pin = group * 10 + bit).
  void SetPinInput(uint8_t pin, bool level);
  // Whether the pin is an output, and the level it drives.
  bool PinIsOutput(uint8_t pin) const;
  bool PinLevel(uint8_t pin) const;
  // The firmware's own setup of a pin: an input, or an output driving
  // `level`.
  void ConfigurePin(uint8_t pin, bool input, bool level);

  bool Unlocked() const { return state_ == State::kUnlocked; }
  uint32_t Violations() const { return violations_; }
  // Unlocked sequences begun (each unlock key pair).
  uint32_t Sequences() const { return sequences_; }

  bool WatchdogEnabled() const;
  uint8_t WatchdogTimer() const { return Reg(0x08, 0xF9); }

  uint32_t PortRead(uint16_t port, uint32_t size) override;
  void PortWrite(uint16_t port, uint32_t value, uint32_t size) override;

  // The configuration state ("config": lock state, index, selected device),
  // the global registers, each logical device's registers 0x30..0xFF and the
  // hardware monitor ("hwm": index, bank select, the 16 banks).
  void SaveVolatile(nlohmann::json& state) const override;
  void LoadVolatile(const nlohmann::json& state) override;

 private:
  enum class State { kLocked, kHalfUnlocked, kUnlocked };

  uint8_t ConfigRead();
  void ConfigWrite(uint8_t value);
  uint8_t HwmRead();
  void HwmWrite(uint8_t value);
  void Record(const char* device, uint32_t op, uint64_t address, uint64_t extra, uint64_t value);

  Board& board_;
  State state_ = State::kLocked;
  uint8_t index_ = 0;
  uint8_t device_ = 0;
  std::array<uint8_t, 0x30> global_{};
  std::map<uint8_t, std::array<uint8_t, 0x100>> devices_;
  std::array<uint8_t, 10> wire_{};  // input levels per GPIO group
  uint32_t violations_ = 0;
  uint32_t sequences_ = 0;

  uint8_t hwm_index_ = 0;
  uint8_t bank_select_ = Description{}.bank_select;
  std::array<std::array<uint8_t, 0x100>, 16> banks_{};
};

}  // namespace vexasim
