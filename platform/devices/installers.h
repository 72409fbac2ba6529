// One installer per chip model; the board builder runs them in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "board/board.h"
#include "boards/boards.h"

namespace vexasim {

// Whether the description leaves the device of `section` out:
// "faults": {"absent": true} in its section.
bool DescribedAbsent(const BoardConfig& config, const char* section);

// The installed device `device` needs. A dependency the description leaves
// out gives null (the dependent device is left out too); one that is merely
// missing means the installers run in the wrong order or a section is wrong,
// and stops the program.
template <typename T>
T* Dependency(Board& board, const BoardConfig& config, const char* device, const char* section) {
  if (T* found = board.Find<T>()) return found;
  if (DescribedAbsent(config, section)) return nullptr;
  std::fprintf(stderr, "board: %s needs the device of section \"%s\", which is not installed\n",
               device, section);
  std::abort();
}

struct Guid;
// The size the board defines a firmware variable with (0: not one of its
// variables).
uint32_t BoardVariableBytes(const std::string& name, const Guid& guid);
// Checks the "variables" section of a description (at `path`): names of the
// board's variables, byte offsets inside them, byte values.
bool CheckVariableOverrides(const nlohmann::json& overrides, const std::string& path,
                            std::string* error);
// The "variables" section, read once: per variable of the board, left out
// or single bytes changed.
struct VariableOverride {
  bool left_out = false;
  std::map<uint32_t, uint8_t> bytes;  // by offset inside the variable
};
std::map<std::string, VariableOverride> DescribeVariables(const nlohmann::json& section);

// Checks of values the description table leaves to the device models, each
// false with `error` naming `path`: an ACPI table signature (four printable
// characters), a capsule signing key, the keys of the Super I/O's "pins"
// (real GPIO pins).
bool CheckTableSignature(const nlohmann::json& signature, const std::string& path,
                         std::string* error);
bool CheckSigningKey(const nlohmann::json& key, const std::string& path, std::string* error);
bool CheckSuperIoPins(const nlohmann::json& pins, const std::string& path, std::string* error);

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
