#include "flash_access.h"

#include <string.h>

#include "vexa/fwux.h"
#include "hwaccess/acpi.h"
#include "hwaccess/bytes.h"
#include "hwaccess/hwio.h"
#include "hwaccess/primitives.h"
#include "run_state.h"

namespace fwux {

// Filled by open_flash_context once every resource is in place, and zeroed on close. The flash
// commands use it without checking, so they need an open context.
FlashContext g_context = {};

namespace {

constexpr uint16_t kSmiCommandPort = 0xB2;
constexpr uint16_t kPostCodePort = 0x80;
constexpr uint16_t kCmosIndexPort = 0x70;
constexpr uint16_t kCmosDataPort = 0x71;
// The chipset latches the flash command code here before the SMI.
constexpr uint16_t kFlashCommandLatchPort = 0xE0;

constexpr uint32_t kFadtScratchSize = 0x1000;
constexpr uint32_t kFadtDsdtAddressOffset = 0x28;
constexpr uint32_t kAcpiHeaderSize = 36;

// One physical mapping made through the driver.
struct Mapping {
  uint8_t* linear;
  uintptr_t handle;
};

// A null linear address marks a failed mapping, and unmap_phys tests the same field.
bool map_phys(uintptr_t address, uint32_t size, Mapping* m) {
  m->handle = 0;
  m->linear = static_cast<uint8_t*>(MapPhysToLin(address, size, &m->handle));
  return m->linear != nullptr;
}

// Clearing both fields makes a second call, or a call on a zeroed Mapping, do nothing. The cleanup
// paths rely on this.
void unmap_phys(Mapping* m) {
  if (m->linear != nullptr) UnmapPhysicalMemory(m->handle, m->linear);
  m->linear = nullptr;
  m->handle = 0;
}

// A firmware buffer: published by the firmware in one of its buffer tables,
// or allocated by the library when the table is missing.
struct ServiceBuffer {
  uintptr_t physical;
  // Decides ownership: release_buffer frees the memory when this is nonzero, and merely unmaps
  // buffers that belong to the firmware.
  uintptr_t allocation;  // 0 unless the library allocated it
  Mapping mapping;
};

// Finds the physical address but does not map it; callers do that next. A table entry of 0 is a
// failure, with no fallback to allocation, because the fallback applies to a missing table and not
// to an empty entry.
bool obtain_buffer(uint32_t published, bool fromTable, uint32_t size, ServiceBuffer* b) {
  *b = {};
  if (fromTable) {
    b->physical = published;
  } else {
    b->physical = AllocatePhysMemory(size, &b->allocation);
  }
  return b->physical != 0;
}

void release_buffer(ServiceBuffer* b) {
  // The mapping goes before the memory behind it is freed.
  unmap_phys(&b->mapping);
  if (b->allocation != 0) FreePhysMemory(b->allocation);
  *b = {};
}

// Finds the buffer table that the DSDT publishes as a named 32-bit value
// (NameOp, the four characters, one prefix byte, the value) and maps `size`
// bytes of it. The FADT scratch buffer and the DSDT mappings are released
// before returning.
bool find_acpi_name(const char name[4], uint32_t size, Mapping* table) {
  *table = {};
  PhysBuffer fadt;
  if (!acquire_phys_buffer(kFadtScratchSize, &fadt)) return false;
  uint32_t tableAddress = 0;
  bool found = false;
  // The FADT is read for one field, the physical address of the DSDT.
  if (vexa::AcpiReadTable(vexa::kSignatureFacp, fadt.linear, kFadtScratchSize) != 0) {
    const uint32_t dsdtAddress = vexa::LoadLe32(fadt.linear + kFadtDsdtAddressOffset);
    Mapping header;
    if (map_phys(dsdtAddress, kAcpiHeaderSize, &header)) {
      // The full length stands at offset 4 of the ACPI header, so the 36-byte header is mapped
      // first and the whole table is mapped again once its size is known.
      const uint32_t length = vexa::LoadLe32(header.linear + 4);
      unmap_phys(&header);
      Mapping dsdt;
      if (map_phys(dsdtAddress, length, &dsdt)) {
        // Only a Name() declaration counts: the NameOp, the name, the prefix.
        const int32_t at = vexa::FindAmlNamedDword(dsdt.linear, length, name, true);
        if (at >= 0) {
          // Five bytes are the four name characters and the prefix byte, so `at` is taken as the
          // offset of the name and not of the NameOp before it. The value is copied out here
          // because the DSDT is unmapped before the table it points to is mapped.
          tableAddress = vexa::LoadLe32(dsdt.linear + at + 5);
          found = true;
        }
        unmap_phys(&dsdt);
      }
    }
  }
  release_phys_buffer(&fadt);
  return found && map_phys(tableAddress, size, table);
}

// --- secure flash service, started once for the life of the process ---

// FlashServiceTable ("FSVC"): physical addresses of the firmware's buffers.
struct FlashServiceEntry {
  // Byte offset in the published table of the buffer's 32-bit physical address.
  uint32_t tableOffset;
  // Bytes to map, and also to allocate when there is no table.
  uint32_t size;
};
constexpr FlashServiceEntry kFsvcDataBuffer = {8, kFlashDataBufferSize};
constexpr FlashServiceEntry kFsvcCommandBlock = {12, kFlashCommandBlockSize};
constexpr FlashServiceEntry kFsvcSecureBuffers[] = {
    {16, 0x200},    // probe buffer
    {20, 0x100},    // CapsuleChunkDescriptor
    {24, 0x10000},  // capsule chunk data buffer
    {28, 0x100},    // VerificationRequest
};
// Indexes both kFsvcSecureBuffers and SecureService::buffers, so the order must match the table
// above.
enum SecureBuffer { kProbe, kChunkDescriptor, kChunkData, kVerification, kSecureBufferCount };
constexpr uint32_t kFsvcTableSize = 32;

constexpr uint32_t kProbeClearBytes = 0x103;
// Must not exceed the size of the chunk data buffer, which is also 0x10000.
constexpr uint32_t kChunkSize = 0x10000;
constexpr uint32_t kVerificationRequestSize = 34;
constexpr uint32_t kVerificationMagic = 7;

struct SecureService {
  bool started;
  // Set after the first probe; policyActive then holds the answer for the rest of the process.
  bool probed;
  bool policyActive;
  // Also read by open_flash_context, which takes the data buffer and command block from this same
  // table.
  bool haveTable;
  Mapping table;
  ServiceBuffer buffers[kSecureBufferCount];
};
SecureService g_secure = {};

bool start_secure_flash_service() {
  if (g_secure.started) return true;
  // Everything is built in a local copy and stored in g_secure on full success, so a failed start
  // leaves the global untouched and a later call can try again.
  SecureService s = {};
  s.haveTable = find_acpi_name("FSVC", kFsvcTableSize, &s.table);
  bool ok = true;
  for (int i = 0; ok && i < kSecureBufferCount; ++i) {
    const FlashServiceEntry& e = kFsvcSecureBuffers[i];
    const uint32_t published = s.haveTable ? vexa::LoadLe32(s.table.linear + e.tableOffset) : 0;
    ok = obtain_buffer(published, s.haveTable, e.size, &s.buffers[i]) &&
         map_phys(s.buffers[i].physical, e.size, &s.buffers[i].mapping);
  }
  if (!ok) {
    // Entries the loop did not reach are still zeroed, so releasing the whole array is fine after
    // a failure at any index.
    for (ServiceBuffer& b : s.buffers) release_buffer(&b);
    unmap_phys(&s.table);
    return false;
  }
  s.started = true;
  g_secure = s;
  return true;
}

bool raise_secure_smi(uint8_t value, uintptr_t requestAddress) {
  if (!g_secure.started) return false;
  SmiRegisters regs = {};
  regs.word[1] = static_cast<uint32_t>(requestAddress);
  // Widening to 64 bits first keeps the shift by 32 defined where uintptr_t has 32 bits.
  regs.word[2] = static_cast<uint32_t>(static_cast<uint64_t>(requestAddress) >> 32);
  SetPortValReg(kSmiCommandPort, value, 1, regs);
  return true;
}

// --- per-call flash context ---
struct ContextResources {
  Mapping flashWindow;
  Mapping topWindow;
  ServiceBuffer dataBuffer;
  ServiceBuffer commandBlock;
};
ContextResources g_resources = {};

FlashStepRecord g_step = {};
uint32_t g_stepFailures = 0;

// Passes the physical address of the command block, which the caller has filled when the command
// takes parameters.
void raise_flash_smi(uint8_t code) {
  SmiRegisters regs = {};
  regs.word[1] = g_context.commandBlockAddress;
  SetPortValReg(g_context.smiPort, code, 1, regs);
}

// FlashCommandBlock: data buffer address (low, high half), flash offset,
// length, status.
void fill_command_block(uint32_t highHalf, uint32_t offset, uint32_t length) {
  uint8_t* c = g_context.commandBlock;
  vexa::StoreLe32(c + 0, g_context.dataBufferAddress);
  vexa::StoreLe32(c + 4, highHalf);
  vexa::StoreLe32(c + 8, offset);
  vexa::StoreLe32(c + 12, length);
}

bool command_failed() {
  // The status byte follows the four 32-bit fields, which makes it the last of the block's 0x11
  // bytes.
  return g_context.commandBlock[16] != 0;
}

// Copies a block into the data buffer and returns the step checksum of what
// landed there: NOT of the wrapping sum of its little-endian words.
uint32_t copy_and_checksum(uint8_t* destination, const uint8_t* source, uint32_t length) {
  uint32_t sum = 0;
  const uint32_t words = length / 4;
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t w = vexa::LoadLe32(source + 4 * i);
    vexa::StoreLe32(destination + 4 * i, w);
    sum += w;
  }
  memcpy(destination + 4 * words, source + 4 * words, length % 4);
  return ~sum;
}

}  // namespace

// Either both steps succeed or nothing is held: a failed mapping frees the allocation and zeroes
// the buffer, so callers release only after true.
bool acquire_phys_buffer(uint32_t size, PhysBuffer* buffer) {
  *buffer = {};
  buffer->physical = AllocatePhysMemory(size, &buffer->allocation);
  if (buffer->physical == 0) return false;
  buffer->linear = static_cast<uint8_t*>(MapPhysToLin(buffer->physical, size, &buffer->mapHandle));
  if (buffer->linear == nullptr) {
    FreePhysMemory(buffer->allocation);
    *buffer = {};
    return false;
  }
  return true;
}

void release_phys_buffer(PhysBuffer* buffer) {
  if (buffer->linear != nullptr) UnmapPhysicalMemory(buffer->mapHandle, buffer->linear);
  if (buffer->physical != 0) FreePhysMemory(buffer->allocation);
  *buffer = {};
}

bool probe_secure_flash() {
  if (g_secure.probed) return g_secure.policyActive;
  // This false is not cached, so a probe after the service has started still asks the firmware.
  if (!g_secure.started) return false;
  ServiceBuffer& probe = g_secure.buffers[kProbe];
  // Clears what an earlier use left in the buffer, because two nonzero leading bytes are read
  // below as an active policy.
  memset(probe.mapping.linear, 0, kProbeClearBytes);
  raise_secure_smi(kSmiSecureProbe, probe.physical);
  g_secure.policyActive = probe.mapping.linear[0] != 0 && probe.mapping.linear[1] != 0;
  g_secure.probed = true;
  return g_secure.policyActive;
}

bool upload_capsule(const uint8_t* capsule, uint32_t size) {
  if (!probe_secure_flash() || capsule == nullptr || size == 0) return false;
  ServiceBuffer& descriptor = g_secure.buffers[kChunkDescriptor];
  ServiceBuffer& data = g_secure.buffers[kChunkData];
  uint8_t* d = descriptor.mapping.linear;
  for (uint32_t offset = 0; offset < size; offset += kChunkSize) {
    // The last chunk takes the remainder. For the capsule's 0x2001000 bytes that is 512 full
    // chunks and a final one of 0x1000.
    const uint32_t length = size - offset < kChunkSize ? size - offset : kChunkSize;
    vexa::StoreLe64(d + 0, data.physical);
    vexa::StoreLe32(d + 8, offset);
    vexa::StoreLe32(d + 12, length);
    // Preset to failure: the firmware has to clear this byte for the chunk to count as accepted.
    d[16] = 1;
    memcpy(data.mapping.linear, capsule + offset, length);
    raise_secure_smi(kSmiCapsuleChunk, descriptor.physical);
    if (d[16] != 0) return false;
  }
  return true;
}

// The request is byte-packed, with the method at 0 and 32-bit fields at the unaligned offsets 1
// and 21. It is refused without an SMI when no policy is active or the size is 0.
bool request_verification(uint8_t method, uint32_t size) {
  if (!probe_secure_flash() || size == 0) return false;
  ServiceBuffer& request = g_secure.buffers[kVerification];
  uint8_t* r = request.mapping.linear;
  memset(r, 0, kVerificationRequestSize);
  r[0] = method;
  vexa::StoreLe32(r + 1, kVerificationMagic);
  vexa::StoreLe32(r + 21, size);
  raise_secure_smi(kSmiVerify, request.physical);
  return r[29] == 0;
}

uint32_t open_flash_context() {
  set_message(kMsgDriverShell);
  ContextResources& r = g_resources;
  // Drops whatever was recorded before, so an earlier context must already be closed or its
  // mappings and allocations would be lost.
  r = {};
  uint32_t code = kOk;
  if (!map_phys(kFlashWindowBase, kFlashSize, &r.flashWindow)) {
    code = kErrFlashWindow;
  } else if (!map_phys(kTopWindowBase, kTopWindowSize, &r.topWindow)) {
    code = kErrTopWindow;
  } else if (!start_secure_flash_service()) {
    code = kErrSecureService;
  } else {
    // Valid only after start_secure_flash_service, which leaves the table mapped. Without a table
    // both addresses are 0 and obtain_buffer allocates instead.
    const bool fromTable = g_secure.haveTable;
    const uint8_t* table = g_secure.table.linear;
    const uint32_t dataAddress =
        fromTable ? vexa::LoadLe32(table + kFsvcDataBuffer.tableOffset) : 0;
    const uint32_t commandAddress =
        fromTable ? vexa::LoadLe32(table + kFsvcCommandBlock.tableOffset) : 0;
    if (!obtain_buffer(dataAddress, fromTable, kFsvcDataBuffer.size, &r.dataBuffer)) {
      code = kErrNoDataBuffer;
    } else if (!obtain_buffer(commandAddress, fromTable, kFsvcCommandBlock.size, &r.commandBlock)) {
      code = kErrNoCommandBlock;
    } else if (!map_phys(r.dataBuffer.physical, kFsvcDataBuffer.size, &r.dataBuffer.mapping)) {
      code = kErrMapDataBuffer;
    } else if (!map_phys(r.commandBlock.physical, kFsvcCommandBlock.size,
                         &r.commandBlock.mapping)) {
      code = kErrMapCommandBlock;
    }
  }
  if (code != kOk) {
    // Copes with a partly built context, since the members not yet reached are still zero.
    close_flash_context();
    return code;
  }
  g_context.flashWindow = r.flashWindow.linear;
  g_context.topWindow = r.topWindow.linear;
  g_context.dataBuffer = r.dataBuffer.mapping.linear;
  g_context.commandBlock = r.commandBlock.mapping.linear;
  g_context.dataBufferAddress = static_cast<uint32_t>(r.dataBuffer.physical);
  g_context.commandBlockAddress = static_cast<uint32_t>(r.commandBlock.physical);
  g_context.smiPort = kSmiCommandPort;
  return kOk;
}

// Leaves the secure service alone, because its table and buffers serve later calls too.
void close_flash_context() {
  ContextResources& r = g_resources;
  unmap_phys(&r.flashWindow);
  unmap_phys(&r.topWindow);
  release_buffer(&r.dataBuffer);
  release_buffer(&r.commandBlock);
  g_context = {};
}

void report_step() {
  // g_step persists between steps, so fields a command does not set keep their last values; an
  // erase, for example, still carries the checksum of the previous write.
  if (g_run.callback != 0) SEG32_CALLBACK(g_run.callback, g_step);
}

// `always` overrides the validation-run check; the backup export uses it to bracket its read of
// the flash window.
void enable_flash(bool always) {
  if (validation_run() && !always) return;
  g_step.command = kSmiFlashEnable;
  g_step.dataBuffer = g_context.dataBufferAddress;
  raise_flash_smi(kSmiFlashEnable);
  report_step();
}

void finish_flash(bool always) {
  // Comes before the validation check, so the mark is written in a validation run as well.
  cmos_write(kCmosFlashFinished, 0x00);
  if (validation_run() && !always) return;
  g_step.command = kSmiFlashFinish;
  g_step.dataBuffer = g_context.dataBufferAddress;
  report_step();
  raise_flash_smi(kSmiFlashFinish);
}

void clear_nv_request() {
  static const char kClearNv[] = "ClearNV";
  // sizeof counts the terminator, so 8 bytes are copied.
  memcpy(g_context.dataBuffer, kClearNv, sizeof kClearNv);
  fill_command_block(0, 0, 0);
  raise_flash_smi(kSmiClearNv);
}

void erase_block(uint32_t offset, uint32_t length) {
  if (validation_run()) return;
  g_step.flashOffset = offset;
  g_step.length = length;
  g_step.command = kSmiFlashErase;
  // The host hears of the step before the SMI runs, so the report says nothing about its outcome.
  report_step();
  fill_command_block(0, offset, length);
  vexa::WritePortByte(kFlashCommandLatchPort, kSmiFlashErase);
  raise_flash_smi(kSmiFlashErase);
  if (command_failed()) {
    post_code(kPostEraseFailed);
    ++g_stepFailures;
  }
}

void write_block(uint32_t offset, uint32_t length, const uint8_t* source, bool merged) {
  if (validation_run()) {
    // A validation run counts the blocks and an update counts them down. If the check counts 3
    // blocks, an update writing the same 3 takes the counter through 2 and 1 to 0.
    ++FWUX_block_count;
    return;
  }
  --FWUX_block_count;
  g_step.flashOffset = offset;
  g_step.length = length;
  // The copy comes before the report because the checksum is part of it. `length` must fit the
  // data buffer; nothing here checks it.
  g_step.checksum = copy_and_checksum(g_context.dataBuffer, source, length);
  g_step.command = kSmiFlashWrite;
  report_step();
  // The top bit of the high address half carries the merged flag, while the low half holds the
  // data buffer address.
  fill_command_block(merged ? 0x80000000u : 0, offset, length);
  vexa::WritePortByte(kFlashCommandLatchPort, kSmiFlashWrite);
  raise_flash_smi(kSmiFlashWrite);
  if (command_failed()) {
    post_code(kPostWriteFailed);
    ++g_stepFailures;
  }
}

uint32_t flash_step_failures() {
  return g_stepFailures;
}
// Opening or closing a context does not reset the counter, so a run that wants its own count must
// call this first.
void reset_flash_step_failures() {
  g_stepFailures = 0;
}

// --- variable service ---
namespace {

constexpr uint64_t kEfiSuccess = 0;
// UEFI marks errors with the top bit of a 64-bit status.
constexpr uint64_t kEfiError = 0x8000000000000000ull;
constexpr uint64_t kEfiInvalidParameter = kEfiError | 2;
constexpr uint64_t kEfiUnsupported = kEfiError | 3;
constexpr uint64_t kEfiAborted = kEfiError | 0x15;
// Not a UEFI status but a local value meaning the firmware left the command untouched.
constexpr uint64_t kEfiNotHandled = ~0ull;

// Status class the firmware leaves in bits 8..15 of the command word.
struct VariableStatus {
  uint8_t statusClass;
  uint64_t efiStatus;
};
constexpr VariableStatus kVariableStatus[] = {
    {0x82, kEfiError | 2},     // EFI_INVALID_PARAMETER
    {0x85, kEfiError | 5},     // EFI_BUFFER_TOO_SMALL
    {0x86, kEfiError | 3},     // EFI_UNSUPPORTED
    {0x87, kEfiError | 7},     // EFI_DEVICE_ERROR
    {0x8E, kEfiError | 0x0E},  // EFI_NOT_FOUND
};

// VariableServiceTable ("VSRV").
constexpr FlashServiceEntry kVsrvBuffers[] = {
    {8, 0x80},      // VariableServiceCommand
    {12, 0x80},     // VariableServiceRequest
    {16, 0x200},    // variable name buffer
    {20, 0x20000},  // variable data buffer
};
// Indexes kVsrvBuffers and VariableService::buffers, so the order must match the table above.
enum VariableBuffer { kVarCommand, kVarRequest, kVarName, kVarData, kVariableBufferCount };
constexpr uint32_t kVsrvTableSize = 24;
constexpr uint32_t kVariableCommandClearBytes = 48;
constexpr uint32_t kVariableDataLimit = 0x1A000;
constexpr uint32_t kSetVariableCommand = 0x03EF;  // function 3 (set), service 0xEF
// The name buffer holds 0x200 bytes: 255 characters and the terminator.
constexpr uint32_t kVariableNameChars = 0x200 / 2;

struct VariableService {
  Mapping table;
  ServiceBuffer buffers[kVariableBufferCount];
};

// On failure the buffers obtained so far stay in `s`, so the caller must call
// release_variable_service whatever the result.
bool start_variable_service(VariableService* s) {
  *s = {};
  const bool haveTable = find_acpi_name("VSRV", kVsrvTableSize, &s->table);
  for (int i = 0; i < kVariableBufferCount; ++i) {
    const FlashServiceEntry& e = kVsrvBuffers[i];
    const uint32_t published = haveTable ? vexa::LoadLe32(s->table.linear + e.tableOffset) : 0;
    if (!obtain_buffer(published, haveTable, e.size, &s->buffers[i]) ||
        !map_phys(s->buffers[i].physical, e.size, &s->buffers[i].mapping))
      return false;
  }
  return true;
}

void release_variable_service(VariableService* s) {
  for (ServiceBuffer& b : s->buffers) release_buffer(&b);
  unmap_phys(&s->table);
}

uint64_t send_set_variable(VariableService& s, const char16_t* name, const uint8_t* guid,
                           uint32_t attributes, uint32_t size, const void* data) {
  if (name == nullptr || guid == nullptr || data == nullptr) return kEfiInvalidParameter;
  uint8_t* command = s.buffers[kVarCommand].mapping.linear;
  uint8_t* request = s.buffers[kVarRequest].mapping.linear;
  uint8_t* nameBuffer = s.buffers[kVarName].mapping.linear;

  uint32_t n = vexa::WideLength(name) + 1;
  // A 300-character name gives n = 301, cut to 256; the memset below then overwrites the last
  // character, leaving 255 and a terminator. For "FTMActiveFlag" n is 14 and the memset just
  // rewrites the terminator at byte 26.
  if (n > kVariableNameChars) n = kVariableNameChars;
  memcpy(nameBuffer, name, n * 2);
  memset(nameBuffer + (n - 1) * 2, 0, 2);

  memcpy(request + 0, guid, 16);
  vexa::StoreLe32(request + 16, static_cast<uint32_t>(s.buffers[kVarName].physical));
  vexa::StoreLe32(request + 20, attributes);
  vexa::StoreLe32(request + 24, size);
  vexa::StoreLe32(request + 28, static_cast<uint32_t>(s.buffers[kVarData].physical));
  memcpy(s.buffers[kVarData].mapping.linear, data,
         size < kVariableDataLimit ? size : kVariableDataLimit);

  // Also clears the word at offset 24, whose bit 0 is tested after the SMI, so an earlier
  // command's error cannot be taken for this one's.
  memset(command, 0, kVariableCommandClearBytes);
  vexa::StoreLe32(command + 0, kSetVariableCommand);
  vexa::StoreLe32(command + 4, static_cast<uint32_t>(s.buffers[kVarRequest].physical));
  SmiRegisters regs = {};
  // The variable service takes its command address in word 4, not in word 1 as the flash and
  // secure commands do.
  regs.word[4] = static_cast<uint32_t>(s.buffers[kVarCommand].physical);
  SetPortValReg(kSmiCommandPort, kSmiVariable, 1, regs);

  const uint32_t word0 = vexa::LoadLe32(command + 0);
  // The low byte was sent as 0xEF, so finding it unchanged means no handler took the command. This
  // must be tested first, since the error bit would still be clear and read as success.
  if ((word0 & 0xFFu) == kSmiVariable) return kEfiNotHandled;
  if ((vexa::LoadLe32(command + 24) & 1u) == 0) return kEfiSuccess;
  // A returned word of 0x8E00 gives class 0x8E and so kEfiError | 0x0E. A class not in the table
  // becomes kEfiAborted.
  const uint8_t statusClass = static_cast<uint8_t>(word0 >> 8);
  for (const VariableStatus& v : kVariableStatus)
    if (v.statusClass == statusClass) return v.efiStatus;
  return kEfiAborted;
}

}  // namespace

uint64_t set_firmware_variable(const char16_t* name, const uint8_t* guid, uint32_t attributes,
                               uint32_t size, const void* data) {
  VariableService s;
  // Stays the result when the service's buffers cannot be obtained or mapped.
  uint64_t status = kEfiUnsupported;
  if (start_variable_service(&s)) status = send_set_variable(s, name, guid, attributes, size, data);
  release_variable_service(&s);
  return status;
}

bool set_ftm_active_flag() {
  // {4034591C-48EA-4CDC-864F-E7CB61CFD0F2}
  static const uint8_t kFtmGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                       0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};
  static const uint8_t kActive = 0x01;
  // Non-volatile (1), boot service access (2) and runtime access (4) together.
  constexpr uint32_t kNvBsRt = 7;
  return set_firmware_variable(u"FTMActiveFlag", kFtmGuid, kNvBsRt, 1, &kActive) == kEfiSuccess;
}

void post_code(uint8_t value) {
  vexa::WritePortByte(kPostCodePort, value);
}

void cmos_write(uint8_t index, uint8_t value) {
  // The index port selects the CMOS cell that the data port then writes, so the order matters.
  vexa::WritePortByte(kCmosIndexPort, index);
  vexa::WritePortByte(kCmosDataPort, value);
}

}  // namespace fwux
