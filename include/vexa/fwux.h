// Exports of the firmware update library (VexaFwUpdateX64 / VexaFwUpdateIa32),
// the run flags the flash tool passes and the result codes it gets back.
// The flash tool reads the board identity fields, sets FWUX_caller_id, calls
// the four functions and reads FWUX_block_count and FWUX_message.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define FWUX_API __declspec(dllexport)
#else
#define FWUX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

FWUX_API extern char FWUX_mb[20];
FWUX_API extern char FWUX_customer[8];
FWUX_API extern char FWUX_major_version[4];
FWUX_API extern char FWUX_minor_version[4];
FWUX_API extern uint32_t FWUX_flash_size;
FWUX_API extern char FWUX_date[12];
FWUX_API extern uint32_t FWUX_caller_id;
FWUX_API extern char FWUX_Model_String[20];
FWUX_API extern uint32_t FWUX_systemflag;
FWUX_API extern uint32_t FWUX_pmbase;
FWUX_API extern uint32_t FWUX_A_S5_Pkg;
FWUX_API extern uint32_t FWUX_logo;
FWUX_API extern uint32_t FWUX_product;
FWUX_API extern uint32_t FWUX_boot_block_version;
FWUX_API extern uint32_t FWUX_hardware_compatible_version;
FWUX_API extern int32_t FWUX_block_count;
FWUX_API extern char FWUX_message[128];

FWUX_API uint32_t FWUX_check_bios_image(uint8_t* capsule, uintptr_t callback, uint32_t flags);
FWUX_API uint32_t FWUX_update_bios_firmware(uint8_t* capsule, uintptr_t callback, uint32_t flags);
FWUX_API uint32_t FWUX_get_bios_image(uint8_t* buffer, uint32_t* size);
FWUX_API uint32_t FWUX_check_bios_sw_version(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace fwux {

// --- run flags (every other bit has no effect) ---
constexpr uint32_t FLAG_VALIDATE_ONLY = 0x80000000u;
constexpr uint32_t FLAG_SKIP_BOARD_CHECKS = 0x00000008u;
constexpr uint32_t FLAG_ALT_METHOD = 0x00000010u;
constexpr uint32_t FLAG_PARTIAL = 0x00000100u;
constexpr uint32_t FLAG_WRITE_RECORD_AREA = 0x00000400u;
constexpr uint32_t FLAG_CLEAR_NV = 0x00000800u;
constexpr uint32_t FLAG_REPLACE_BSA = 0x00001000u;
constexpr uint32_t FLAG_SKIP_FV_CHECK = 0x00002000u;
constexpr uint32_t FLAG_SET_FTM_ACTIVE = 0x00008000u;

// --- result codes ---
constexpr uint32_t kOk = 0;
constexpr uint32_t kErrProjectId = 0x80000001u;
constexpr uint32_t kErrModelId = 0x80000002u;
constexpr uint32_t kErrBrand = 0x80000004u;
constexpr uint32_t kErrOutdated = 0x80000005u;
constexpr uint32_t kErrVolumeLayout = 0x80000009u;
constexpr uint32_t kErrNoBootEfiRecord = 0x80000010u;
constexpr uint32_t kErrFlashWindow = 0x80000021u;  // also: backup buffer too small
constexpr uint32_t kErrTopWindow = 0x80000022u;    // also: caller identity refused
constexpr uint32_t kErrSecureService = 0x80000023u;
constexpr uint32_t kErrNoDataBuffer = 0x80000024u;
constexpr uint32_t kErrNoCommandBlock = 0x80000025u;
constexpr uint32_t kErrMapDataBuffer = 0x80000026u;
constexpr uint32_t kErrMapCommandBlock = 0x80000027u;
constexpr uint32_t kErrFlashStepFailed = 0x80000030u;
constexpr uint32_t kErrCapsuleFormat = 0x80001000u;
constexpr uint32_t kErrCapsuleLoad = 0x80001001u;
constexpr uint32_t kErrSecurity = 0x80001002u;
constexpr uint32_t kErrBackupPolicy = 0x80001004u;

constexpr uint32_t kErrCallerRefused = kErrTopWindow;
// A call made while another one runs (from the progress routine): the flash
// window belongs to the call in progress.
constexpr uint32_t kErrCallInProgress = kErrFlashWindow;
constexpr uint32_t kErrBackupBufferSize = kErrFlashWindow;

}  // namespace fwux
#endif
