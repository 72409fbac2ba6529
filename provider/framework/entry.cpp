// The plug-in's entry points: process attach builds and registers every
// item; main, mainA and mainW do nothing.
#include <stdint.h>

#include "framework/chain.h"
#include "framework/registration.h"

#ifdef _WIN32
#include <windows.h>
// SETUPITEMS32.def lists the exports and gives ProviderMainExport the name
// "main"; DllMain is the entry point, not an export.
#define VEXA_EXPORT extern "C"
#else
#define VEXA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr uint32_t kProcessAttach = 1;

// The body of main. mainA and mainW call it directly rather than through the
// exported name, which a program's own main could take over.
void ProviderMain(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  (void)a;
  (void)b;
  (void)c;
  (void)d;
}

}  // namespace

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reserved;
  if (reason == kProcessAttach) vexa::RegisterAllItems(vexa::kChains, vexa::kChainCount);
  return TRUE;
}
#else
VEXA_EXPORT int DllMain(void* module, uint32_t reason, void* reserved) {
  (void)module;
  (void)reserved;
  if (reason == kProcessAttach) vexa::RegisterAllItems(vexa::kChains, vexa::kChainCount);
  return 1;
}

namespace {
// Loading the library on Linux runs the process-attach work, as the Windows
// loader does with DllMain.
__attribute__((constructor)) void ProcessAttach() {
  DllMain(nullptr, kProcessAttach, nullptr);
}
}  // namespace

// Exported under the name "main"; in C++ a function called main must be the
// program's.
VEXA_EXPORT void ProviderMainExport(uint32_t a, uint32_t b, uint32_t c, uint32_t d) __asm__("main");
#endif

VEXA_EXPORT void ProviderMainExport(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  ProviderMain(a, b, c, d);
}

VEXA_EXPORT void mainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  ProviderMain(a, b, c, d);
}
VEXA_EXPORT void mainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  ProviderMain(a, b, c, d);
}
