// On Windows the debug output goes to the system's OutputDebugStringA, which
// raises DBG_PRINTEXCEPTION_C with the text for a debugger to pick up. A
// vectored handler sees that exception first; it copies the text to the
// current board's debug output and lets the system carry on as usual.
#include <windows.h>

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

struct DebugCapture {
  DebugCapture() { handler = AddVectoredExceptionHandler(1, CaptureDebugString); }
  ~DebugCapture() {
    if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
  }
  void* handler;
};

const DebugCapture g_capture;

}  // namespace
