/*
 * Sends plain and register-carrying writes through one method: a command byte runs its handler
 * before the write returns, while a byte for the other port is only stored.
 */
#include "devices/smi_port.h"

#include "devices/installers.h"

namespace vexasim {

uint32_t SmiPort::PortRead(uint16_t port, uint32_t size) {
  (void)size;
  return port == kPort ? last_command_ : data_;
}

void SmiPort::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  (void)size;
  PortWriteWithRegisters(port, value, SmiRegisters{});
}

void SmiPort::PortWriteWithRegisters(uint16_t port, uint32_t value, const SmiRegisters& regs) {
  if (port != kPort) {
    data_ = static_cast<uint8_t>(value);
    return;
  }
  // Stored before the lookup, so a handler can already read it and a command without one is
  // remembered too.
  last_command_ = static_cast<uint8_t>(value);
  auto it = handlers_.find(last_command_);
  if (it != handlers_.end()) it->second(last_command_, regs);
}

void InstallSmiPort(Board& board, const BoardConfig& config) {
  if (DescribedAbsent(config, "smi_port")) return;
  auto& smi = board.Add<SmiPort>();
  board.Ports().Attach(SmiPort::kPort, SmiPort::kPort + 1, &smi);
}

}  // namespace vexasim
