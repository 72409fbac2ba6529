#include "board_session.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "boards/boards.h"

namespace vexatools {

bool PrepareBoard(const std::string& variantFile, const std::string& boardFile,
                  vexasim::BoardStateFile& state, bool forWriting, std::string* error) {
  if (!variantFile.empty()) {
    vexasim::BoardConfig config;
    if (!vexasim::LoadVariantFile(variantFile, &config, error)) return false;
    try {
      vexasim::InstallBoard(vexasim::BuildBoard(config));
    } catch (const std::exception& e) {
      *error = "cannot build the board variant '" + variantFile + "': " + e.what();
      return false;
    }
  }
  return boardFile.empty() || state.Open(
                                  boardFile, forWriting,
                                  [](const nlohmann::json& saved, std::string* why) {
                                    return vexasim::CurrentBoard().LoadStateChecked(
                                        saved, why, vexasim::Board::StateParts::kWhole);
                                  },
                                  error);
}

bool SaveBoard(vexasim::BoardStateFile& state, std::string* error) {
  nlohmann::json saved;
  vexasim::CurrentBoard().SaveState(saved, vexasim::Board::StateParts::kWhole);
  return state.Save(saved, error);
}

}  // namespace vexatools
