// The POST code port 0x80: firmware and flash tools write progress codes
// there; a debug card would show the last one. The model keeps them all.
#pragma once

#include <cstdint>
#include <vector>

#include "board/board.h"

namespace vexasim {

class PostCodePort : public Device, public PortDevice {
 public:
  static constexpr uint16_t kPort = 0x80;

  const char* Name() const override { return "post"; }
  const std::vector<uint8_t>& Codes() const { return codes_; }
  void Clear() { codes_.clear(); }

  uint32_t PortRead(uint16_t port, uint32_t size) override;
  void PortWrite(uint16_t port, uint32_t value, uint32_t size) override;

 private:
  std::vector<uint8_t> codes_;
};

}  // namespace vexasim
