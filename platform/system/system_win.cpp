// On Windows the deliverables call the system's own kernel32. Three of its
// services must still come from the simulated board:
// - the debug output: OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the
//   text for a debugger to pick up; a vectored handler sees that exception
//   first, copies the text to the board's debug output and lets the system
//   carry on as usual;
// - the firmware tables: GetSystemFirmwareTable would hand out the tables of
//   the machine the tests run on (or none, under Wine);
// - the clock: the board's devices (a firmware holding the global lock, for
//   one) run on its virtual clock, so GetTickCount and Sleep must read and
//   advance that clock, and never wait.
// The entries of those functions are redirected to the board for the life of
// the process.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "board/board.h"

namespace {

LONG CALLBACK CaptureDebugString(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
    vexasim::CurrentBoard().DebugOutput(
        reinterpret_cast<const char*>(record->ExceptionInformation[1]));
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

UINT WINAPI BoardFirmwareTable(DWORD provider, DWORD tableId, PVOID buffer, DWORD size) {
  auto& board = vexasim::CurrentBoard();
  board.Log().Record(vexasim::AccessKind::kFirmwareTable, tableId, provider, size,
                     board.Clock().NowMs());
  if (!board.firmware_tables) return 0;
  return board.firmware_tables(provider, tableId, buffer, size);
}

DWORD WINAPI BoardTickCount() {
  return vexasim::CurrentBoard().ReadTickCount();
}

VOID WINAPI BoardSleep(DWORD milliseconds) {
  vexasim::CurrentBoard().SleepMs(milliseconds);
}

// Overwrites the start of `function` with a jump to `replacement`.
bool Redirect(void* function, void* replacement) {
  uint8_t jump[12];
#if defined(_WIN64)
  jump[0] = 0x48;  // mov rax, replacement
  jump[1] = 0xB8;
  std::memcpy(jump + 2, &replacement, 8);
  jump[10] = 0xFF;  // jmp rax
  jump[11] = 0xE0;
  const size_t length = 12;
#else
  const int32_t offset = static_cast<int32_t>(reinterpret_cast<intptr_t>(replacement) -
                                              (reinterpret_cast<intptr_t>(function) + 5));
  jump[0] = 0xE9;  // jmp rel32
  std::memcpy(jump + 1, &offset, 4);
  const size_t length = 5;
#endif
  DWORD protection = 0;
  if (!VirtualProtect(function, length, PAGE_EXECUTE_READWRITE, &protection)) return false;
  std::memcpy(function, jump, length);
  VirtualProtect(function, length, protection, &protection);
  FlushInstructionCache(GetCurrentProcess(), function, length);
  return true;
}

struct SystemLink {
  SystemLink() {
    handler = AddVectoredExceptionHandler(1, CaptureDebugString);
    // The addresses a deliverable gets from kernel32, at load or through
    // GetProcAddress.
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 == nullptr) return;
    const struct {
      const char* name;
      void* replacement;
    } redirects[] = {
        {"GetSystemFirmwareTable", reinterpret_cast<void*>(&BoardFirmwareTable)},
        {"GetTickCount", reinterpret_cast<void*>(&BoardTickCount)},
        {"Sleep", reinterpret_cast<void*>(&BoardSleep)},
    };
    for (const auto& r : redirects) {
      void* function = reinterpret_cast<void*>(GetProcAddress(kernel32, r.name));
      if (function != nullptr) Redirect(function, r.replacement);
    }
  }
  ~SystemLink() {
    if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
  }
  void* handler;
};

const SystemLink g_system_link;

}  // namespace
