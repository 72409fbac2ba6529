// System functions used by the deliverables. On Windows they are kernel32's
// own; on Linux a stand-in library provides them with the same names.
#pragma once

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#define VEXA_WINAPI WINAPI
#else
#define VEXA_WINAPI

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_SYSTEM_API __attribute__((visibility("default")))

VEXA_SYSTEM_API uint32_t GetTickCount(void);
VEXA_SYSTEM_API void Sleep(uint32_t milliseconds);
VEXA_SYSTEM_API void OutputDebugStringA(const char* text);
VEXA_SYSTEM_API void* LoadLibraryA(const char* name);
VEXA_SYSTEM_API void* GetProcAddress(void* module, const char* name);
VEXA_SYSTEM_API uint32_t GetSystemFirmwareTable(uint32_t provider, uint32_t tableId, void* buffer,
                                                uint32_t size);
// The CPUID instruction, run for us by the platform (Linux only; Windows code
// executes the instruction itself).
VEXA_SYSTEM_API void ExecuteCpuid(uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx,
                                  uint32_t* ecx, uint32_t* edx);

#ifdef __cplusplus
}
#endif

#endif

// Signature of GetSystemFirmwareTable as bound through GetProcAddress.
typedef uint32_t(VEXA_WINAPI* GetSystemFirmwareTableFn)(uint32_t provider, uint32_t tableId,
                                                        void* buffer, uint32_t size);
