/*
 * Manages the one current board a tool works on: installs it, loads it from a state file, lets it
 * run, restarts it and saves it. The functions pass no board between them but act on
 * CurrentBoard(), which a restart replaces, so the board and its devices have to be looked up
 * again after one. PrepareBoard comes first and opens the state file that SaveBoard later writes
 * through. Failures come back as false with a text in `error`.
 */
#include "board_session.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "boards/boards.h"
#include "devices/superio.h"

namespace vexatools {

namespace {

// The description the board was built from: the variant file's, else the
// reference board's.
bool Description(const std::string& variantFile, vexasim::BoardConfig* config, std::string* error) {
  if (variantFile.empty()) {
    *config = vexasim::ReferenceBoardConfig();
    return true;
  }
  return vexasim::LoadVariantFile(variantFile, config, error);
}

// A board whose watchdog ran out has been reset by the chip: the start it
// raised runs before anything else happens to the board.
bool RestartIfWatchdogFired(const std::string& variantFile, std::string* error) {
  const auto* record = vexasim::CurrentBoard().Find<vexasim::FirmwareStartRecord>();
  // True also means that nothing had to be done; the one failure is a variant description that
  // cannot be loaded.
  if (record == nullptr || !record->WatchdogFired()) return true;
  vexasim::BoardConfig config;
  if (!Description(variantFile, &config, error)) return false;
  vexasim::RestartAfterWatchdog(config);
  return true;
}

}  // namespace

bool InstallFreshBoard(const std::string& variantFile, std::string* error) {
  vexasim::BoardConfig config;
  if (!Description(variantFile, &config, error)) return false;
  // Only building and installing can throw here; the exception ends as an error text, so callers
  // need to check nothing but the result.
  try {
    vexasim::InstallBoard(vexasim::BuildBoard(config));
  } catch (const std::exception& e) {
    *error = "cannot build the board variant '" + variantFile + "': " + e.what();
    return false;
  }
  return true;
}

bool PrepareBoard(const std::string& variantFile, const std::string& boardFile,
                  vexasim::BoardStateFile& state, bool forWriting, std::string* error,
                  const vexasim::BoardStateFile::Waiting& waiting) {
  // The variant goes in first because the state file is loaded into whatever board is current.
  // With no variant named, the board already installed stays.
  if (!variantFile.empty() && !InstallFreshBoard(variantFile, error)) return false;
  if (!boardFile.empty() && !state.Open(
                                boardFile, forWriting,
                                [](const nlohmann::json& saved, std::string* why) {
                                  return vexasim::CurrentBoard().LoadStateChecked(
                                      saved, why, vexasim::Board::StateParts::kWhole);
                                },
                                error, waiting))
    return false;
  // Done without a state file too, and only after loading, so that it acts on the loaded state.
  vexasim::ResumeBoard(vexasim::CurrentBoard());
  return true;
}

bool BoardStarts(const std::string& boardFile, std::string* error) {
  *error = vexasim::NotStartedMessage(vexasim::CurrentBoard(), boardFile);
  return error->empty();
}

bool SaveBoard(vexasim::BoardStateFile& state, const std::string& variantFile, std::string* error) {
  // The restart has to precede SaveState, or the file would keep a board whose watchdog has fired
  // but whose reset has not happened.
  if (!RestartIfWatchdogFired(variantFile, error)) return false;
  nlohmann::json saved;
  vexasim::CurrentBoard().SaveState(saved, vexasim::Board::StateParts::kWhole);
  return state.Save(saved, error);
}

bool RunBoardFor(const std::string& variantFile, uint64_t ms, std::string* error) {
  // The countdown moves once a second: while it is armed, time passes a
  // second at a time, so that the reset falls where the chip raises it.
  constexpr uint64_t kWatchdogTickMs = 1000;
  // With the watchdog armed, 2500 ms pass as steps of 1000, 1000 and 500; otherwise as one step.
  // Board and devices are fetched anew in each round because a restart may have installed another
  // board, whose watchdog may be off.
  while (ms > 0) {
    vexasim::Board& board = vexasim::CurrentBoard();
    const auto* sio = board.Find<vexasim::SuperIo>();
    const auto* record = board.Find<vexasim::FirmwareStartRecord>();
    const bool counting =
        sio != nullptr && record != nullptr && record->Started() && sio->WatchdogEnabled();
    const uint64_t step = counting ? std::min(ms, kWatchdogTickMs) : ms;
    board.Clock().Advance(step);
    ms -= step;
    if (!RestartIfWatchdogFired(variantFile, error)) return false;
  }
  return true;
}

bool RestartBoard(const std::string& variantFile, vexasim::StartKind kind, std::string* error) {
  vexasim::BoardConfig config;
  if (!Description(variantFile, &config, error)) return false;
  nlohmann::json saved;
  // The old board's state is taken before the new board is installed, since StartBoard builds the
  // new one from it.
  vexasim::CurrentBoard().SaveState(saved);
  try {
    vexasim::InstallBoard(vexasim::StartBoard(config, saved, kind));
  } catch (const std::exception& e) {
    *error = "cannot rebuild the board: " + std::string(e.what());
    return false;
  }
  return true;
}

}  // namespace vexatools
