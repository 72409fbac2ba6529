// Files the tools keep between runs: the board state file, backups and
// capsules. A file is read only when it is a regular file of a size the
// caller accepts, and replaced only whole: the new contents go to a
// temporary file in the same folder, are flushed and then renamed over the
// old one, so a run killed half way leaves the old file as it was. Errors
// carry the system's reason ("No space left on device").
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace vexasim {

// The size of a regular file, checked before anything is read. False with
// the reason in `error` ("No such file or directory") when the file is missing (`*missing` set too,
// when given), is not a regular file (a folder, a device, a pipe) or cannot be examined.
bool RegularFileSize(const std::string& path, uint64_t* size, std::string* error,
                     bool* missing = nullptr);

// Reads a regular file of exactly `size` bytes (the size is checked with
// the file's metadata first: a wrong-sized file is never read). Room that
// `data` already holds for `size` bytes is kept (a caller may reserve it on
// large pages).
bool ReadExactFile(const std::string& path, uint64_t size, std::vector<uint8_t>* data,
                   std::string* error);

// Replaces `path` with `size` bytes (temporary file, flush, rename). A
// folder or another non-regular file at `path` is refused.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error);

// Parses JSON text that nests at most `maxDepth` arrays and objects (deeper
// documents are refused before parsing, so no parser or merge recursion can
// run out of stack). False with `error` set when the text is not JSON.
constexpr int kMaxJsonDepth = 64;
bool ParseJsonText(const std::string& text, nlohmann::json* value, std::string* error,
                   int maxDepth = kMaxJsonDepth);

// The board's state file for one run of a tool. Open takes an advisory lock
// on the file for the whole run (shared for a run that only reads, exclusive
// for one that may save), so two runs on one file take turns instead of
// losing each other's settings. A missing or empty file is a new board; a
// file that is not a board state file (unreadable, not JSON, another
// program's JSON, wrongly typed fields) is refused and left alone.
class BoardStateFile {
 public:
  BoardStateFile() = default;
  ~BoardStateFile();
  BoardStateFile(const BoardStateFile&) = delete;
  BoardStateFile& operator=(const BoardStateFile&) = delete;

  // Takes a saved state; false, with the reason, when it is not a state of
  // this board.
  using Loader = std::function<bool(const nlohmann::json& state, std::string* error)>;

  // Locks and reads `path` and hands its state, when it holds one, to `load`.
  bool Open(const std::string& path, bool forWriting, const Loader& load, std::string* error);
  // Saves `state` over the file (atomically), still holding the lock.
  bool Save(const nlohmann::json& state, std::string* error);

 private:
  std::string path_;
  int fd_ = -1;
  bool for_writing_ = false;
  bool created_ = false;  // by this run, to hold the lock
  bool saved_ = false;
};

// The key a saved state file carries, so that another program's JSON is
// not taken for a board state. The first format held the non-volatile state
// alone; the second adds the running board's registers under "volatile".
constexpr const char* kStateFormatKey = "format";
constexpr const char* kFirstStateFormat = "vexa-board-state-1";
constexpr const char* kStateFormat = "vexa-board-state-2";
constexpr const char* kVolatileKey = "volatile";

}  // namespace vexasim
