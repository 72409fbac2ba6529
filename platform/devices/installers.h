// One installer per chip model; the board builder runs them in order.
#pragma once

#include "boards/boards.h"

namespace vexasim {

void InstallProcessor(Board& board, const BoardConfig& config);
void InstallPciHost(Board& board, const BoardConfig& config);
void InstallSmiPort(Board& board, const BoardConfig& config);
void InstallAcpiTables(Board& board, const BoardConfig& config);
void InstallVariableStore(Board& board, const BoardConfig& config);
void InstallVariableService(Board& board, const BoardConfig& config);
void InstallGlobalLock(Board& board, const BoardConfig& config);
void InstallCmos(Board& board, const BoardConfig& config);
void InstallPostCodePort(Board& board, const BoardConfig& config);
void InstallFlash(Board& board, const BoardConfig& config);
void InstallFlashServices(Board& board, const BoardConfig& config);
// Super I/O (configuration, hardware monitor, GPIO, watchdog), the
// monitoring I/O block and the chipset's GPIO pads.
void InstallSuperIo(Board& board, const BoardConfig& config);
void InstallMonitorBlock(Board& board, const BoardConfig& config);
void InstallPchGpio(Board& board, const BoardConfig& config);
// The SMBus controller, then the devices on its bus.
void InstallSmbus(Board& board, const BoardConfig& config);
void InstallVrController(Board& board, const BoardConfig& config);
void InstallMps2940(Board& board, const BoardConfig& config);
void InstallRailAdjust(Board& board, const BoardConfig& config);
void InstallPmics(Board& board, const BoardConfig& config);

}  // namespace vexasim
