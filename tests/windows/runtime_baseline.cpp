// A DLL with nothing of ours in it, linked like the deliverables: what it
// imports is what the C run-time of mingw needs by itself.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return TRUE;
}
