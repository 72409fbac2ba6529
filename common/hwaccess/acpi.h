// ACPI discovery, the ACPI global lock and the firmware's variable service.
//
// The firmware serves UEFI variable fields through a software SMI: the
// caller places a 272-byte request at the start of a buffer whose physical
// address the DSDT publishes as the named integer `RAMB`, and writes 0x90 to
// the FADT's SMI command port; the handler has finished when the write
// returns. Discovery (RSDT, FADT, FACS, ports, buffer) runs once and is
// cached; a failed discovery is tried again on the next call.
#pragma once

#include <stdint.h>

namespace vexa {

// A table signature as the little-endian word its first four bytes form.
constexpr uint32_t AcpiSignature(char a, char b, char c, char d) {
  return uint32_t{static_cast<uint8_t>(a)} | uint32_t{static_cast<uint8_t>(b)} << 8 |
         uint32_t{static_cast<uint8_t>(c)} << 16 | uint32_t{static_cast<uint8_t>(d)} << 24;
}
constexpr uint32_t kSignatureFacp = AcpiSignature('F', 'A', 'C', 'P');
constexpr uint32_t kSignatureDsdt = AcpiSignature('D', 'S', 'D', 'T');
constexpr uint32_t kFirmwareTableProviderAcpi = 0x41435049;  // 'ACPI'

// Offset of the first `name` (four characters) in `aml` whose 32-bit value
// ends inside the block: the name, a one-byte prefix, then the value, read
// with LoadLe32(aml + offset + 5). With `afterNameOp` the name must follow
// an AML NameOp (0x08). -1 when there is none.
constexpr int32_t FindAmlNamedDword(const uint8_t* aml, uint32_t length, const char* name,
                                    bool afterNameOp) {
  constexpr uint8_t kAmlNameOp = 0x08;
  constexpr uint32_t kNameAndValue = 9;  // name, prefix, value
  const uint32_t first = afterNameOp ? 1 : 0;
  for (uint32_t i = first; i + kNameAndValue <= length; ++i) {
    if (afterNameOp && aml[i - 1] != kAmlNameOp) continue;
    if (aml[i] == static_cast<uint8_t>(name[0]) && aml[i + 1] == static_cast<uint8_t>(name[1]) &&
        aml[i + 2] == static_cast<uint8_t>(name[2]) &&
        aml[i + 3] == static_cast<uint8_t>(name[3])) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

constexpr uint32_t kFadtCopyBytes = 4096;
constexpr uint32_t kGlobalLockAttempts = 3000;
constexpr uint32_t kGlobalLockEnableWaits = 10000;

// Physical address of the table with this signature, or 0.
uint32_t AcpiFindTable(uint32_t signature);
// Copies the table into `buffer` (at most `size` bytes): 1 when filled, else 0.
uint32_t AcpiReadTable(uint32_t signature, void* buffer, uint32_t size);
// The PM1a event block port, 0 when unknown.
uint32_t AcpiPm1EventPort();

// 1 once GBL_EN is set; 0 after `count` 1 ms pauses (0: no limit).
uint32_t WaitGlobalLockEnabled(uint32_t count);
// 1 when the caller owns the global lock; the caller must then release it.
// The lock word stays mapped until the release, which therefore cannot fail.
uint32_t AcquireGlobalLock(uint32_t attempts);
void ReleaseGlobalLock();

// The variable service's request block, placed at offset 0 of the buffer.
#pragma pack(push, 1)
struct VariableRequest {
  uint32_t offset;
  uint32_t size;
  uint32_t value;
  uint32_t command;
  uint8_t guid[16];
  char16_t name[120];
};
#pragma pack(pop)
static_assert(sizeof(VariableRequest) == 272, "the firmware reads 272 bytes");

constexpr uint32_t kVariableReadCommand = 0x80000006u;
constexpr uint32_t kVariableWriteCommand = 0x80000007u;
constexpr uint8_t kVariableSmiValue = 0x90;
constexpr uint32_t kVariableBufferBytes = 0x10000;
constexpr uint32_t kVariableNameChars = 119;

// Physical address of the variable service buffer, or 0xFFFFFFFF.
uint32_t FindVariableBuffer();

// `guid` is 16 bytes in the UEFI binary layout; `name` is zero-terminated.
// A read answers 0 and sets `*done` false when the request did not reach the
// firmware (no buffer, no SMI command port, a mapping failed); a write then
// answers false.
uint32_t ReadVariableField(const char16_t* name, const uint8_t* guid, uint32_t offset,
                           uint32_t size, bool* done = nullptr);
bool WriteVariableField(const char16_t* name, const uint8_t* guid, uint32_t offset, uint32_t size,
                        uint32_t value);

// Forgets every cached discovery result, as if the process had just started.
void AcpiForgetDiscovery();

}  // namespace vexa
