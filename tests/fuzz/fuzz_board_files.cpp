// The tools' input files: a board variant (a JSON merge patch over the
// reference description) and a board state file, read as the tools read
// them. Input: a mode byte, then the file's text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "board/board.h"
#include "boards/boards.h"

namespace {

std::string StateFilePath() {
  return "/tmp/vexa_fuzz_board_state." + std::to_string(getpid()) + ".json";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // A variant: the tools build the board and report a failure to build.
    const nlohmann::json patch = nlohmann::json::parse(text, nullptr, false);
    if (patch.is_discarded() || !patch.is_object()) return 0;
    try {
      auto board = vexasim::BuildBoard(vexasim::Variant(patch));
      board->Log().SetEnabled(false);
    } catch (const std::exception&) {
    }
    return 0;
  }
  // A state file, loaded onto the reference board as the tools load it.
  static auto board = [] {
    auto b = vexasim::BuildBoard(vexasim::ReferenceBoardConfig());
    b->Log().SetEnabled(false);
    return b;
  }();
  static const std::string path = StateFilePath();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  std::string error;
  board->LoadStateFile(path, &error);
  return 0;
}
