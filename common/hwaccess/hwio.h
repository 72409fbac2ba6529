// Functions imported from the maker's I/O driver library (HWIO.dll on Windows,
// libHWIO.so on Linux). Both deliverables take them as undefined symbols that
// the loader resolves, so any implementation of the board can stand behind them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(VEXA_BUILDING_HWIO)
#define VEXA_HWIO_API __declspec(dllexport)
#elif defined(_WIN32)
#define VEXA_HWIO_API __declspec(dllimport)
#else
#define VEXA_HWIO_API __attribute__((visibility("default")))
#endif

// The seven general registers loaded before an SMI port write.
typedef struct {
  uint32_t word[7];
} SmiRegisters;

#pragma pack(push, 1)
// One step of a flash run as handed to the flash tool's progress routine.
typedef struct {
  uint32_t dataBuffer;
  uint32_t flashOffset;
  uint32_t length;
  uint32_t checksum;
  uint8_t command;
} FlashStepRecord;
#pragma pack(pop)

// The progress routine that SEG32_CALLBACK calls with each flash step.
typedef void (*FlashStepRoutine)(const FlashStepRecord* block);

VEXA_HWIO_API int GetPortVal(uint32_t port, uint32_t* value, uint32_t size);
VEXA_HWIO_API int SetPortVal(uint32_t port, uint32_t value, uint32_t size);
VEXA_HWIO_API int HWIO_ReadMSR(uint32_t index, uint64_t* value);
VEXA_HWIO_API int HWIO_WriteMSR(uint32_t index, const uint64_t* value);
VEXA_HWIO_API void* MapPhysToLin(uintptr_t physAddress, uint32_t length, uintptr_t* handle);
VEXA_HWIO_API int UnmapPhysicalMemory(uintptr_t handle, void* linearAddress);
VEXA_HWIO_API uintptr_t AllocatePhysMemory(uint32_t length, uintptr_t* reference);
VEXA_HWIO_API int FreePhysMemory(uintptr_t reference);
VEXA_HWIO_API int SetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                                SmiRegisters registers);
VEXA_HWIO_API int SEG32_CALLBACK(uintptr_t routine, FlashStepRecord block);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(FlashStepRecord) == 17, "flash step record is 17 bytes");
static_assert(sizeof(SmiRegisters) == 28, "seven register words");
#endif
