#include "devices/monitor_block.h"

#include <nlohmann/json.hpp>
#include <string>

#include "devices/installers.h"

namespace vexasim {

uint32_t MonitorBlock::PortRead(uint16_t port, uint32_t size) {
  (void)size;
  if (DeviceFaults().On("absent")) return 0xFF;
  const uint8_t offset = static_cast<uint8_t>(port - kBase);
  board_.Log().RecordDecoded("monitor", kRead, offset, 0, bytes_[offset], 1,
                             board_.Clock().NowMs());
  return bytes_[offset];
}

void MonitorBlock::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  // The readings are the controller's; writes from the host are ignored.
  (void)port;
  (void)value;
  (void)size;
}

// Section "monitor":
//   "temperatures": {"0x71": 45}     degrees Celsius at an offset
//   "speeds":       {"0x3C": 1250}   RPM, high byte at the offset
//   "bytes":        {"0x04": "0x7D"} raw bytes (voltage codes)
void InstallMonitorBlock(Board& board, const BoardConfig& config) {
  const nlohmann::json section = config.value("monitor", nlohmann::json::object());
  auto& block = board.Add<MonitorBlock>(board);
  block.DeviceFaults().Load(section, "monitor");
  auto offset = [](const std::string& key) { return static_cast<uint8_t>(ConfigNumber(key)); };
  const nlohmann::json temperatures_section =
      section.value("temperatures", nlohmann::json::object());
  for (const auto& [key, v] : temperatures_section.items())
    block.SetTemperature(offset(key), static_cast<int>(static_cast<int64_t>(ConfigNumber(v))));
  const nlohmann::json speeds_section = section.value("speeds", nlohmann::json::object());
  for (const auto& [key, v] : speeds_section.items())
    block.SetSpeed(offset(key), static_cast<uint16_t>(ConfigNumber(v)));
  const nlohmann::json bytes_section = section.value("bytes", nlohmann::json::object());
  for (const auto& [key, v] : bytes_section.items())
    block.SetByte(offset(key), static_cast<uint8_t>(ConfigNumber(v)));
  board.Ports().Attach(MonitorBlock::kBase, MonitorBlock::kBase + 0xFF, &block);
}

void MonitorBlock::SaveVolatile(nlohmann::json& state) const {
  state["bytes"] = ByteRegisters(bytes_);
}

void MonitorBlock::LoadVolatile(const nlohmann::json& state) {
  LoadByteRegisters(state.at("bytes"), bytes_, "bytes");
}

}  // namespace vexasim
