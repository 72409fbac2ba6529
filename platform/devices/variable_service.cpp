/*
 * Answers one-field reads and writes of the variable store through a request block in guest
 * memory. Installation builds the service on the SMI port, which then calls Handle whenever the
 * port delivers the service's value. Handle translates the buffer address, keeps a raw copy,
 * decodes the block, calls the store and, for a read, stores the result back into the block. Each
 * decoded request is also kept for later inspection.
 */
#include "devices/variable_service.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "devices/acpi_tables.h"
#include "devices/installers.h"
#include "devices/smi_port.h"
#include "hwaccess/bytes.h"

namespace vexasim {

VariableService::VariableService(Board& board, AcpiTables& acpi, VariableStore& store,
                                 uint64_t buffer_address, bool publish_buffer)
    : board_(board), store_(store), buffer_address_(buffer_address) {
  board_.Memory().AddRegion(buffer_address_, kBufferBytes, "variable-buffer");
  if (publish_buffer) acpi.SetDsdtName("RAMB", static_cast<uint32_t>(buffer_address_));
  // The handler holds a bare pointer to this object, so the service must stay alive and in place
  // for as long as the port can call it.
  if (auto* smi = board_.Find<SmiPort>())
    smi->SetHandler(kSmiValue, [this](uint8_t, const SmiRegisters&) { Handle(); });
}

VariableService::Request VariableService::Decode(const uint8_t* block) {
  Request r{};
  r.offset = vexa::LoadLe32(block);
  r.size = vexa::LoadLe32(block + 4);
  r.value = vexa::LoadLe32(block + 8);
  r.command = vexa::LoadLe32(block + 12);
  r.guid = Guid::FromBytes(block + 16);
  // The name takes the rest of the block, at most (272 - 32) / 2 = 120 units, so one that fills it
  // needs no terminator.
  for (uint32_t i = 32; i + 1 < kRequestBytes; i += 2) {
    const char16_t c = static_cast<char16_t>(vexa::LoadLe16(block + i));
    if (c == 0) break;
    r.name.push_back(c);
  }
  return r;
}

void VariableService::Handle() {
  uint8_t* block = board_.Memory().Translate(buffer_address_, kRequestBytes);
  if (block == nullptr) return;
  // Copied before the reply is stored, so the copy keeps the value word the caller sent.
  std::memcpy(last_block_.data(), block, kRequestBytes);
  Request r = Decode(block);
  if (r.command == kReadCommand) {
    uint32_t value = 0;
    r.known = store_.ReadField(r.name, r.guid, r.offset, r.size, &value);
    // With size 1, value 0x3A and fill 0xFF the reply is 0xFFFFFF3A; a size of 4 leaves nothing to
    // fill.
    if (DeviceFaults().On("fill_past_size")) {
      const auto fill = static_cast<uint8_t>(DeviceFaults().Number("fill_past_size"));
      for (uint32_t i = r.size; i < 4; ++i) value |= uint32_t{fill} << (i * 8);
    }
    // A field the firmware does not know reads as 0.
    vexa::StoreLe32(block + 8, value);
  } else if (r.command == kWriteCommand) {
    r.known = store_.WriteField(r.name, r.guid, r.offset, r.size, r.value);
  }
  // Dropping the older half at once keeps the cost per request constant.
  if (requests_.size() >= kRequestRecordLimit)
    requests_.erase(requests_.begin(), requests_.begin() + kRequestRecordLimit / 2);
  // At 4096 entries the oldest 2048 go, leaving 2049 after this push. A request with another
  // command is recorded too, with known false.
  requests_.push_back(r);
  ++request_count_;
}

VariableService::Description VariableService::Describe(const nlohmann::json& section) {
  const Description defaults;
  return {.buffer_address = Described(section, "buffer", defaults.buffer_address),
          .publish_ramb = Described(section, "publish_ramb", defaults.publish_ramb)};
}

void InstallVariableService(Board& board, const BoardConfig& config) {
  const nlohmann::json service = SectionOf(config, "variable_service");
  if (DescribedAbsent(config, "variable_service")) return;
  // The handler answers on the SMI port; its buffer is published in the DSDT.
  auto* acpi = Dependency<AcpiTables>(board, config, "variable_service", "acpi");
  auto* smi = Dependency<SmiPort>(board, config, "variable_service", "smi_port");
  auto* store = Dependency<VariableStore>(board, config, "variable_service", "variable_store");
  if (acpi == nullptr || smi == nullptr || store == nullptr) return;
  const VariableService::Description d = VariableService::Describe(service);
  board.Add<VariableService>(board, *acpi, *store, d.buffer_address, d.publish_ramb)
      .DeviceFaults()
      .Load(service, "variable_service");
}

}  // namespace vexasim
