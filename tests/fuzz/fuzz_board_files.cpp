// The tools' input files: a board variant (a JSON merge patch over the
// reference description) and a board state file, read as the tools read
// them. Input: a mode byte (bit 0: variant), then the file's contents.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "board/board.h"
#include "boards/boards.h"

namespace {

// The input goes through a real file, as the tools read it; in memory
// (/dev/shm) where there is one, since a disk file's write-back would cost
// more than the parsing.
const std::string& FilePath() {
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/vexa_fuzz_board_file." + std::to_string(getpid()) + ".json";
  return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(FilePath().c_str(), "wb");
  if (out == nullptr) return false;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !WriteInput(data + 1, size - 1)) return 0;
  std::string error;
  if (data[0] & 1) {
    // A variant: checked, then built; the tools report a board that cannot
    // be built.
    vexasim::BoardConfig config;
    if (!vexasim::LoadVariantFile(FilePath(), &config, &error)) return 0;
    try {
      auto board = vexasim::BuildBoard(config);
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
  board->LoadStateFile(FilePath(), &error);
  return 0;
}
