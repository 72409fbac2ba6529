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
MonitorBlock::Description MonitorBlock::Describe(const nlohmann::json& section) {
  return {.temperatures_c = DescribedMap<uint8_t, int>(section, "temperatures"),
          .speeds_rpm = DescribedMap<uint8_t, uint16_t>(section, "speeds"),
          .bytes = DescribedMap<uint8_t, uint8_t>(section, "bytes")};
}

void InstallMonitorBlock(Board& board, const BoardConfig& config) {
  const nlohmann::json section = SectionOf(config, "monitor");
  auto& block = board.Add<MonitorBlock>(board);
  block.DeviceFaults().Load(section, "monitor");
  const MonitorBlock::Description d = MonitorBlock::Describe(section);
  for (const auto& [offset, celsius] : d.temperatures_c) block.SetTemperature(offset, celsius);
  for (const auto& [offset, rpm] : d.speeds_rpm) block.SetSpeed(offset, rpm);
  for (const auto& [offset, byte] : d.bytes) block.SetByte(offset, byte);
  board.Ports().Attach(MonitorBlock::kBase, MonitorBlock::kBase + 0xFF, &block);
}

void MonitorBlock::SaveVolatile(nlohmann::json& state) const {
  state["bytes"] = ByteRegisters(bytes_);
}

void MonitorBlock::LoadVolatile(const nlohmann::json& state) {
  LoadByteRegisters(state.at("bytes"), bytes_, "bytes");
}

}  // namespace vexasim
