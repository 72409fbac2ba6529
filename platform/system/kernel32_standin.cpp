// Stand-in for the system functions the deliverables import: a virtual
// millisecond clock, captured debug output, and a kernel32 module that may or
// may not offer GetSystemFirmwareTable.
#include <strings.h>

#include <cstring>

#include "board/board.h"
#include "hwaccess/system_api.h"

using vexasim::CurrentBoard;

namespace {
// The one module this stand-in can "load".
int g_kernel32_module;
}  // namespace

extern "C" {

uint32_t GetTickCount(void) {
  return CurrentBoard().ReadTickCount();
}

void Sleep(uint32_t milliseconds) {
  CurrentBoard().SleepMs(milliseconds);
}

void OutputDebugStringA(const char* text) {
  CurrentBoard().DebugOutput(text);
}

void* LoadLibraryA(const char* name) {
  if (name == nullptr) return nullptr;
  return strcasecmp(name, "kernel32.dll") == 0 || strcasecmp(name, "kernel32") == 0
             ? &g_kernel32_module
             : nullptr;
}

void* GetProcAddress(void* module, const char* name) {
  if (module != &g_kernel32_module || name == nullptr) return nullptr;
  if (std::strcmp(name, "GetSystemFirmwareTable") == 0 && CurrentBoard().firmware_table_function)
    return reinterpret_cast<void*>(&GetSystemFirmwareTable);
  return nullptr;
}

uint32_t GetSystemFirmwareTable(uint32_t provider, uint32_t tableId, void* buffer, uint32_t size) {
  auto& board = CurrentBoard();
  board.Log().Record(vexasim::AccessKind::kFirmwareTable, tableId, provider, size,
                     board.Clock().NowMs());
  if (!board.firmware_tables) return 0;
  return board.firmware_tables(provider, tableId, buffer, size);
}

void ExecuteCpuid(uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx,
                  uint32_t* edx) {
  const vexasim::CpuidResult r = CurrentBoard().Cpuid(leaf, subleaf);
  if (eax) *eax = r.eax;
  if (ebx) *ebx = r.ebx;
  if (ecx) *ecx = r.ecx;
  if (edx) *edx = r.edx;
}

}  // extern "C"
