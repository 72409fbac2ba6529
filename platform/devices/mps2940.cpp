/*
 * Models a regulator as a map of 16-bit words that SMBus byte and word transactions read and
 * write. Each transaction first asks Answers whether the device acknowledges it; a refused one
 * returns false and changes neither the map nor the caller's value. InstallMps2940 lays the
 * described words over the constructor's defaults before the device goes on the bus.
 */
#include "devices/mps2940.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "devices/installers.h"

namespace vexasim {

Mps2940::Mps2940() {
  // Manual VCCIN at 1.80 V, load-line level 2.
  regs_[0x1B] = 0x0031;
  // 0xA1 is 161, 30 steps above 131, so 1.5 V + 30 * 10 mV = 1.80 V.
  regs_[0x21] = 0x00A1;
  regs_[0x23] = 0x0000;
  regs_[0xE4] = 0x8001;
}

uint16_t Mps2940::Reg(uint8_t reg) const {
  auto it = regs_.find(reg);
  // A register nobody has written reads as 0 and is not inserted.
  return it == regs_.end() ? 0 : it->second;
}

void Mps2940::SetRegisters(const std::map<uint8_t, uint16_t>& words) {
  for (const auto& [reg, word] : words) regs_[reg] = word;
}

bool Mps2940::Answers(uint8_t reg, bool read) const {
  if (DeviceFaults().On("absent")) return false;
  // The "nack_reads" list affects reads alone, so a listed register can still be written.
  if (!read) return true;
  const auto& nack = DeviceFaults().Numbers("nack_reads");
  return std::find(nack.begin(), nack.end(), reg) == nack.end();
}

bool Mps2940::ReadByte(uint8_t reg, uint8_t* value) {
  if (!Answers(reg, true)) return false;
  *value = static_cast<uint8_t>(Reg(reg));
  return true;
}

bool Mps2940::WriteByte(uint8_t reg, uint8_t value) {
  if (!Answers(reg, false)) return false;
  // Writing byte 0x00 over 0x8001 leaves 0x8000.
  regs_[reg] = static_cast<uint16_t>((Reg(reg) & 0xFF00) | value);
  return true;
}

bool Mps2940::ReadWord(uint8_t reg, uint16_t* value) {
  if (!Answers(reg, true)) return false;
  *value = Reg(reg);
  return true;
}

bool Mps2940::WriteWord(uint8_t reg, uint16_t value) {
  if (!Answers(reg, false)) return false;
  regs_[reg] = value;
  return true;
}

void InstallMps2940(Board& board, const BoardConfig& config) {
  const SmbusTargetDescription d = DescribeSmbusTarget(SectionOf(config, "mps2940"), true);
  if (!d.present) return;
  auto& mps = board.Add<Mps2940>();
  mps.SetRegisters(d.registers);
  ConnectSmbusDevice(board, Mps2940::kAddress, mps, mps, d);
}

void Mps2940::SaveVolatile(nlohmann::json& state) const {
  nlohmann::json& regs = state["registers"] = nlohmann::json::object();
  // Registers without an entry are saved as 0, so loading replaces the whole device.
  for (int r = 0; r < 256; ++r) regs[HexKey(r)] = Reg(static_cast<uint8_t>(r));
}

void Mps2940::LoadVolatile(const nlohmann::json& state) {
  const nlohmann::json& regs = state.at("registers");
  for (int r = 0; r < 256; ++r)
    regs_[static_cast<uint8_t>(r)] =
        static_cast<uint16_t>(StateNumber(regs, HexKey(r), 0xFFFF, "registers"));
}

}  // namespace vexasim
