// The firmware's private variable service: software SMI 0x90 on the SMI
// command port. The caller leaves a 272-byte request at the start of the
// 64 KiB buffer that the DSDT publishes as `RAMB`; the handler reads or writes
// one field of the variable the request names and, for a read, puts the
// field's value into the request's value word.
//
// Section "variable_service": "buffer" (its physical address), "publish_ramb"
// (false: the DSDT does not name it); "faults": {"absent": true} leaves the
// service out, {"fill_past_size": byte} answers a read of a field narrower
// than the value word with that byte in the word's bytes past the field (the
// caller keeps only the field's `size` bytes).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "devices/variable_store.h"

namespace vexasim {

class AcpiTables;

class VariableService : public Device {
 public:
  static constexpr uint8_t kSmiValue = 0x90;
  static constexpr uint32_t kBufferBytes = 0x10000;
  static constexpr uint32_t kRequestBytes = 272;
  static constexpr uint32_t kReadCommand = 0x80000006;
  static constexpr uint32_t kWriteCommand = 0x80000007;
  static constexpr uint64_t kDefaultBufferAddress = 0x7FE00000;
  // The "variable_service" section of a board description, read once.
  struct Description {
    uint64_t buffer_address = kDefaultBufferAddress;  // the shared buffer (RAMB)
    bool publish_ramb = true;                         // the DSDT names it
  };
  static Description Describe(const nlohmann::json& section);

  // One request as the handler found it in the buffer.
  struct Request {
    uint32_t offset;
    uint32_t size;
    uint32_t value;
    uint32_t command;
    Guid guid;
    std::u16string name;
    bool known;  // the variable exists and holds the field
  };

  // `publish_buffer` false leaves `RAMB` out of the DSDT (the buffer exists
  // but the caller cannot find it).
  VariableService(Board& board, AcpiTables& acpi, VariableStore& store, uint64_t buffer_address,
                  bool publish_buffer);

  const char* Name() const override { return "variable-service"; }
  uint64_t BufferAddress() const { return buffer_address_; }
  // The most recent requests, oldest first: at most kRequestRecordLimit, so a
  // long-running host does not grow without end. RequestCount() counts all.
  static constexpr size_t kRequestRecordLimit = 4096;
  const std::vector<Request>& Requests() const { return requests_; }
  uint64_t RequestCount() const { return request_count_; }
  // The last request block exactly as the handler found it.
  const std::array<uint8_t, kRequestBytes>& LastBlock() const { return last_block_; }
  void ClearRequests() { requests_.clear(); }

  // Decodes a request block (for tests that look at the raw buffer).
  static Request Decode(const uint8_t* block);

 private:
  void Handle();

  Board& board_;
  VariableStore& store_;
  uint64_t buffer_address_;
  std::vector<Request> requests_;
  uint64_t request_count_ = 0;
  std::array<uint8_t, kRequestBytes> last_block_{};
};

}  // namespace vexasim
