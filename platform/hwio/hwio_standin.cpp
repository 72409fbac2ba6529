// Stand-in for the maker's I/O driver library: every operation acts on the
// current simulated board.
#include "board/board.h"
#include "hwaccess/hwio.h"

using vexasim::CurrentBoard;

extern "C" {

// Sizes 4 and 2 select those widths and anything else becomes a byte access, so size 3 reads one
// byte. The port is cut to 16 bits, and a null value pointer returns 0 before the board is
// touched.
int GetPortVal(uint32_t port, uint32_t* value, uint32_t size) {
  if (value == nullptr) return 0;
  *value = CurrentBoard().PortRead(static_cast<uint16_t>(port), size == 4 ? 4 : size == 2 ? 2 : 1);
  return 1;
}

int SetPortVal(uint32_t port, uint32_t value, uint32_t size) {
  CurrentBoard().PortWrite(static_cast<uint16_t>(port), value, size == 4 ? 4 : size == 2 ? 2 : 1);
  return 1;
}

int HWIO_ReadMSR(uint32_t index, uint64_t* value) {
  if (value == nullptr) return 0;
  *value = CurrentBoard().MsrRead(index);
  return 1;
}

int HWIO_WriteMSR(uint32_t index, const uint64_t* value) {
  if (value == nullptr) return 0;
  CurrentBoard().MsrWrite(index, *value);
  return 1;
}

void* MapPhysToLin(uintptr_t physAddress, uint32_t length, uintptr_t* handle) {
  return CurrentBoard().Memory().Map(physAddress, length, handle);
}

int UnmapPhysicalMemory(uintptr_t handle, void* linearAddress) {
  return CurrentBoard().Memory().Unmap(handle, linearAddress) ? 1 : 0;
}

uintptr_t AllocatePhysMemory(uint32_t length, uintptr_t* reference) {
  return static_cast<uintptr_t>(CurrentBoard().Memory().Allocate(length, reference));
}

int FreePhysMemory(uintptr_t reference) {
  return CurrentBoard().Memory().Free(reference) ? 1 : 0;
}

// The size plays no part here; the register set travels with the write, and the result is 1
// whenever the call returns.
int SetPortValReg(uint32_t port, uint32_t value, uint32_t size, SmiRegisters registers) {
  (void)size;
  CurrentBoard().PortWriteWithRegisters(static_cast<uint16_t>(port), value, registers);
  return 1;
}

int SEG32_CALLBACK(uintptr_t routine, FlashStepRecord block) {
  auto& board = CurrentBoard();
  // Recorded before the zero test, so a call with routine 0 still leaves a log entry though it
  // returns 0.
  board.Log().Record(vexasim::AccessKind::kStepCallback, block.flashOffset, block.length,
                     block.command, board.Clock().NowMs());
  if (routine == 0) return 0;
  // The routine gets the address of this by-value copy, so fields it changes do not show in the
  // caller's record.
  reinterpret_cast<FlashStepRoutine>(routine)(&block);
  return 1;
}

}  // extern "C"
