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

// A file the run takes whole and only at one size (a flash image, a
// capsule): `what` names it in the error of a file that cannot be examined,
// and `expectation` follows the size of one of another size ("a capsule is
// exactly ... bytes"). `beforeRead` runs once the size is right, before a
// byte is read (to reserve `data`'s room, for instance).
struct ExactSizeFile {
  enum class Outcome { kRead, kNotExamined, kWrongSize, kNotRead };
  Outcome outcome = Outcome::kRead;
  uint64_t size = 0;  // the file's size, unless kNotExamined
  std::string error;  // what went wrong, unless kRead
};
ExactSizeFile ReadExactSizeFile(const std::string& path, const std::string& what, uint64_t expected,
                                const std::string& expectation, std::vector<uint8_t>* data,
                                const std::function<void()>& beforeRead = {});

// Replaces `path` with `size` bytes (temporary file, flush, rename). A
// folder or another non-regular file at `path` is refused. A symbolic link
// stays one: the file it leads to is replaced.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error);

// The file that `path` names once every symbolic link on its last part is
// followed (relative links from the link's folder); `path` itself when it is
// no link, or a link that goes round in circles.
std::string FollowLinks(const std::string& path);

// Whether writing `output` would replace the board state file `boardFile`
// (the same name, or another name of the same file through a link or a
// relative path): a command that did so would lose the board's state.
bool IsBoardStateFile(const std::string& output, const std::string& boardFile);

// Parses JSON text that nests at most `maxDepth` arrays and objects (deeper
// documents are refused before parsing, so no parser or merge recursion can
// run out of stack). False with `error` set when the text is not JSON.
constexpr int kMaxJsonDepth = 64;
bool ParseJsonText(const std::string& text, nlohmann::json* value, std::string* error,
                   int maxDepth = kMaxJsonDepth);

// How long a run waits for another run's lock on the board state file, and
// what it says when it starts waiting (the text names the file and the limit).
constexpr uint32_t kDefaultStateWaitSeconds = 10;
constexpr uint32_t kMaxStateWaitSeconds = 86400;
struct StateFileWaiting {
  uint32_t limit_seconds = kDefaultStateWaitSeconds;
  std::function<void(const std::string& notice)> notice;
};

// The board's state file for one run of a tool. A run that may save takes an
// exclusive advisory lock for the whole run, so two such runs take turns
// instead of losing each other's settings; a run that only reads holds a
// shared lock only while it reads the file, so a long reader (a sensors
// watch) never keeps a writer out. A run that finds the file locked says so
// and waits, up to a limit. A symbolic link is followed: the file it leads
// to is locked and replaced, so runs through the link and through the file
// share one state. A missing or empty file is a new board; a file that is
// not a board state file (unreadable, not JSON, another program's JSON,
// wrongly typed fields) is refused and left alone.
class BoardStateFile {
 public:
  BoardStateFile() = default;
  ~BoardStateFile();
  BoardStateFile(const BoardStateFile&) = delete;
  BoardStateFile& operator=(const BoardStateFile&) = delete;

  // Takes a saved state; false, with the reason, when it is not a state of
  // this board.
  using Loader = std::function<bool(const nlohmann::json& state, std::string* error)>;

  using Waiting = StateFileWaiting;

  // Locks and reads `path` and hands its state, when it holds one, to `load`.
  bool Open(const std::string& path, bool forWriting, const Loader& load, std::string* error,
            const Waiting& waiting = {});
  // Before a run changes anything: makes the temporary file the state will
  // be saved to and reserves room in it for the present state and
  // `growthBytes` more, so that a run whose state
  // could not be saved (a folder it may not write, a full disk, a file-size
  // limit) is refused before it starts instead of after. Temporaries that
  // runs killed before their rename left beside the file go first (the
  // exclusive lock shows that no live run is writing one).
  bool PrepareSave(uint64_t growthBytes, std::string* error);
  // Saves `state` over the file (atomically), still holding the lock.
  bool Save(const nlohmann::json& state, std::string* error);

  // The file locked and replaced (links followed); empty before Open.
  const std::string& path() const { return path_; }

 private:
  void RemoveStaleTemporaries() const;

  std::string path_;
  int fd_ = -1;
  int temp_fd_ = -1;  // the prepared temporary
  std::string temp_;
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
