// Access to the firmware's flash services: the secure flash service (policy
// probe, capsule upload, verification), the flash command service (enable,
// ClearNV, erase, write, finish), the variable service, the per-call flash
// context with its mapped windows, the step report to the host's callback and
// the POST code and CMOS side channels.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fwux {

// Physical layout of the flash as the chipset decodes it below 4 GiB.
constexpr uint32_t kFlashSize = 0x02000000u;
constexpr uintptr_t kFlashWindowBase = 0xFE000000u;
constexpr uint32_t kTopWindowSize = 0x00100000u;
constexpr uintptr_t kTopWindowBase = 0xFFF00000u;
constexpr uint32_t kTopWindowFlashOffset = kFlashSize - kTopWindowSize;

constexpr uint32_t kFlashBlockSize = 0x1000;  // at most one block per flash SMI
constexpr uint32_t kFlashDataBufferSize = 0x20000;
constexpr uint32_t kFlashCommandBlockSize = 0x11;

// SMI command values on port 0xB2.
constexpr uint8_t kSmiCapsuleChunk = 0x1D;
constexpr uint8_t kSmiSecureProbe = 0x1E;
constexpr uint8_t kSmiVerify = 0x1F;
constexpr uint8_t kSmiFlashEnable = 0x20;
constexpr uint8_t kSmiClearNv = 0x21;
constexpr uint8_t kSmiFlashErase = 0x22;
constexpr uint8_t kSmiFlashWrite = 0x23;
constexpr uint8_t kSmiFlashFinish = 0x24;
constexpr uint8_t kSmiVariable = 0xEF;

// POST codes of a flash run (port 0x80).
constexpr uint8_t kPostEraseFailed = 0xCC;
constexpr uint8_t kPostWriteFailed = 0xDD;

// CMOS marks of a flash run.
constexpr uint8_t kCmosFlashInProgress = 0x6E;  // 0x5A while the region walk runs
constexpr uint8_t kCmosFlashFinished = 0x78;

// The mapped flash windows and buffers of one call.
struct FlashContext {
  const uint8_t* flashWindow;  // the whole 32 MiB, flash offset 0 first
  const uint8_t* topWindow;    // the top 1 MiB on its own
  uint8_t* dataBuffer;
  uint8_t* commandBlock;
  uint32_t dataBufferAddress;
  uint32_t commandBlockAddress;
  uint16_t smiPort;
};
extern FlashContext g_context;

uint32_t open_flash_context();
void close_flash_context();

// --- secure flash service ---
bool probe_secure_flash();
bool upload_capsule(const uint8_t* capsule, uint32_t size);
bool request_verification(uint8_t method, uint32_t size);

// --- flash commands; in a validation run they send nothing unless `always` ---
void enable_flash(bool always = false);
void finish_flash(bool always = false);
void clear_nv_request();
void erase_block(uint32_t offset, uint32_t length);
void write_block(uint32_t offset, uint32_t length, const uint8_t* source, bool merged);
void report_step();
// Erase and write failures the firmware reported since the last reset.
uint32_t flash_step_failures();
void reset_flash_step_failures();

// --- variable service ---
uint64_t set_firmware_variable(const char16_t* name, const uint8_t* guid, uint32_t attributes,
                               uint32_t size, const void* data);
// False when the firmware did not take the variable.
bool set_ftm_active_flag();

// --- side channels ---
void post_code(uint8_t value);
void cmos_write(uint8_t index, uint8_t value);

// --- physically contiguous scratch buffers ---
struct PhysBuffer {
  uint8_t* linear;
  uintptr_t physical;
  uintptr_t mapHandle;
  uintptr_t allocation;
};
bool acquire_phys_buffer(uint32_t size, PhysBuffer* buffer);
void release_phys_buffer(PhysBuffer* buffer);

}  // namespace fwux
