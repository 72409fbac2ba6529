// Exports of the firmware update library (VexaFwUpdateX64 / VexaFwUpdateIa32).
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
