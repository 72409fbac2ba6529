// The MPS2940 regulator of the processor input rail (VCCIN) at SMBus address
// 0x22. Its registers are 16 bits wide; a byte access reads or writes the
// low byte (a byte write keeps the high byte).
//
//   0x1B  load-line (bits 3:0)
//   0x21  VCCIN target (low byte: millivolts / 10 + 131 steps from 1.5 V)
//   0x23  VCCIN offset (low byte)
//   0xE4  mode: bit 0 and bit 15 set manual VCCIN, bit 0 alone offset mode
//
// Section "mps2940": "present", "registers" ({"0xE4": "0x8001"}), "faults":
// "absent", "nack_reads": [reg, ...] (reads of these registers are not
// acknowledged).
#pragma once

#include <cstdint>
#include <map>

#include "devices/smbus_controller.h"

namespace vexasim {

class Mps2940 : public Device, public SmbusTarget {
 public:
  static constexpr uint8_t kAddress = 0x22;
  Mps2940();
  const char* Name() const override { return "mps2940"; }

  uint16_t Reg(uint8_t reg) const;
  void SetReg(uint8_t reg, uint16_t value) { regs_[reg] = value; }
  // Takes the described register words.
  void SetRegisters(const std::map<uint8_t, uint16_t>& words);

  bool ReadByte(uint8_t reg, uint8_t* value) override;
  bool WriteByte(uint8_t reg, uint8_t value) override;
  bool ReadWord(uint8_t reg, uint16_t* value) override;
  bool WriteWord(uint8_t reg, uint16_t value) override;

  // {"registers": {"0x00": word, ..., "0xFF": word}}.
  void SaveVolatile(nlohmann::json& state) const override;
  void LoadVolatile(const nlohmann::json& state) override;

 private:
  bool Answers(uint8_t reg, bool read) const;
  std::map<uint8_t, uint16_t> regs_;
};

}  // namespace vexasim
