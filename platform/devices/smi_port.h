// The SMI command port (0xB2): a byte written there raises a software SMI;
// the firmware's handler for that command value runs before the write
// returns, with the registers the writer loaded (zero for a plain write).
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "board/board.h"

namespace vexasim {

class SmiPort : public Device, public PortDevice {
 public:
  static constexpr uint16_t kPort = 0xB2;
  using Handler = std::function<void(uint8_t command, const SmiRegisters& regs)>;

  const char* Name() const override { return "smi"; }
  void SetHandler(uint8_t command, Handler handler) { handlers_[command] = std::move(handler); }
  void RemoveHandler(uint8_t command) { handlers_.erase(command); }
  uint8_t LastCommand() const { return last_command_; }

  uint32_t PortRead(uint16_t port, uint32_t size) override;
  void PortWrite(uint16_t port, uint32_t value, uint32_t size) override;
  void PortWriteWithRegisters(uint16_t port, uint32_t value, const SmiRegisters& regs) override;

 private:
  std::map<uint8_t, Handler> handlers_;
  uint8_t last_command_ = 0;
  uint8_t data_ = 0;  // port 0xB3
};

}  // namespace vexasim
