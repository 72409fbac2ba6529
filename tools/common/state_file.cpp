#include "common/state_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

namespace vexasim {

namespace {

// A board state file is a few MiB at most (the flash differences); anything
// far larger is not one, and is not read whole to find that out.
constexpr uint64_t kMaxStateFileBytes = 256ull << 20;

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

std::string SystemMessage(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Nesting depth of JSON text, strings skipped; stops counting past `limit`.
bool NestsDeeperThan(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

#ifndef _WIN32
// Temporaries of `path` are ".NAME.tmp-" and six letters of mkstemp's, in
// the file's own folder, so that the rename stays on one file system.
std::string TemporaryPrefix(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string folder =
      target.has_parent_path() ? target.parent_path().string() + "/" : std::string();
  return folder + "." + target.filename().string() + ".tmp-";
}

// A new temporary for `path`, with the old file's permissions or the usual
// ones; -1 with errno set when it cannot be made.
int MakeTemporary(const std::string& path, std::string* temp) {
  *temp = TemporaryPrefix(path) + "XXXXXX";
  const int fd = mkstemp(temp->data());
  if (fd < 0) {
    temp->clear();
    return -1;
  }
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) {
    fchmod(fd, old.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  return fd;
}

// Writes `size` bytes from the start of the temporary (cutting off any room
// reserved past them), flushes it and renames it over `path`. 0, or the
// system's error number with the temporary removed; `fd` is closed either way.
int CommitTemporary(int fd, const std::string& temp, const std::string& path, const void* data,
                    size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  int code = 0;
  while (code == 0 && done < size) {
    const ssize_t n = pwrite(fd, p + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      code = n < 0 ? errno : ENOSPC;
    else
      done += static_cast<size_t>(n);
  }
  if (code == 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) code = errno;
  if (code == 0 && fsync(fd) != 0) code = errno;
  if (close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && rename(temp.c_str(), path.c_str()) != 0) code = errno;
  if (code != 0) std::remove(temp.c_str());
  return code;
}

// Takes `operation` on `fd`, waiting while another run holds a lock that
// excludes it, until `deadline`.
bool LockWithin(int fd, int operation, std::chrono::steady_clock::time_point deadline,
                const std::string& name, const BoardStateFile::Waiting& waiting, bool* told,
                std::string* error) {
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    const std::string limit = std::to_string(waiting.limit_seconds) + " s";
    if (errno != EWOULDBLOCK) {
      *error = "cannot lock " + name + ": " + SystemMessage(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *error = name + " is still in use by another run after " + limit +
               "; nothing was done (--wait SECONDS waits longer)";
      return false;
    }
    if (!*told && waiting.notice)
      waiting.notice(name + " is in use by another run; waiting up to " + limit + " for it");
    *told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ReadAll(int fd, uint64_t size, std::string* text) {
  text->resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < text->size()) {
    const ssize_t n = read(fd, text->data() + done, text->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
#endif

}  // namespace

std::string FollowLinks(const std::string& path) {
  // As many links as the system follows in one path (Linux's MAXSYMLINKS).
  constexpr int kMaxLinks = 40;
  std::filesystem::path at(path);
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec)) || ec)
      return at.string();
    const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
    if (ec) return at.string();
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return path;
}

bool IsBoardStateFile(const std::string& output, const std::string& boardFile) {
  if (output.empty() || boardFile.empty()) return false;
  const std::filesystem::path a(FollowLinks(output)), b(FollowLinks(boardFile));
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  // Files not made yet: the same name once the folders are resolved.
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  return !ea && !eb && ca == cb;
}

bool RegularFileSize(const std::string& path, uint64_t* size, std::string* error, bool* missing) {
  if (missing != nullptr) *missing = false;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    if (missing != nullptr) *missing = !std::filesystem::exists(status);
    *error = ec ? ec.message() : SystemMessage(ENOENT);
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = std::filesystem::is_directory(status) ? "it is a folder, not a file"
                                                   : "it is not a regular file";
    return false;
  }
  *size = std::filesystem::file_size(path, ec);
  if (ec) {
    *error = ec.message();
    return false;
  }
  return true;
}

bool ReadExactFile(const std::string& path, uint64_t size, std::vector<uint8_t>* data,
                   std::string* error) {
  uint64_t actual = 0;
  if (!RegularFileSize(path, &actual, error)) {
    *error = "cannot read " + Quoted(path) + ": " + *error;
    return false;
  }
  if (actual != size) {
    *error =
        Quoted(path) + " holds " + std::to_string(actual) + " bytes, not " + std::to_string(size);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  data->assign(static_cast<size_t>(size), 0);
  if (!in) {
    *error = "cannot read " + Quoted(path) + ": " + SystemMessage(errno);
    return false;
  }
  in.read(reinterpret_cast<char*>(data->data()), static_cast<std::streamsize>(size));
  // A file that changed size since it was examined is not the file checked.
  if (!in || in.peek() != std::char_traits<char>::eof()) {
    *error = "cannot read " + Quoted(path) + ": its size changed while it was read";
    return false;
  }
  return true;
}

ExactSizeFile ReadExactSizeFile(const std::string& path, const std::string& what, uint64_t expected,
                                const std::string& expectation, std::vector<uint8_t>* data,
                                const std::function<void()>& beforeRead) {
  ExactSizeFile file;
  if (!RegularFileSize(path, &file.size, &file.error)) {
    file.outcome = ExactSizeFile::Outcome::kNotExamined;
    file.error = "cannot read the " + what + " '" + path + "': " + file.error;
  } else if (file.size != expected) {
    file.outcome = ExactSizeFile::Outcome::kWrongSize;
    file.error = "'" + path + "' holds " + std::to_string(file.size) + " bytes; " + expectation;
  } else {
    if (beforeRead) beforeRead();
    if (!ReadExactFile(path, file.size, data, &file.error))
      file.outcome = ExactSizeFile::Outcome::kNotRead;
  }
  return file;
}

bool WriteFileAtomically(const std::string& given, const void* data, size_t size,
                         std::string* error) {
  const std::string path = FollowLinks(given);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    *error = "cannot write " + Quoted(given) + ": it is not a regular file" +
             (std::filesystem::is_directory(status) ? " (it is a folder)" : "");
    return false;
  }
  auto fail = [&](const std::string& what, int code, const std::string& temp) {
    *error = "cannot write " + Quoted(given) + ": " + what + SystemMessage(code);
    if (!temp.empty()) std::remove(temp.c_str());
    return false;
  };
#ifndef _WIN32
  std::string temp;
  const int fd = MakeTemporary(path, &temp);
  if (fd < 0) return fail("", errno, "");
  if (const int code = CommitTemporary(fd, temp, path, data, size); code != 0)
    return fail("", code, "");
#else
  const std::string temp = path + ".tmp";
  {
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return fail("", errno, "");
    const bool written = std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
    const int code = errno;
    if (std::fclose(f) != 0 || !written) return fail("", written ? errno : code, temp);
  }
  // Replaces the old file in one step, as rename does on POSIX systems.
  if (!MoveFileExA(temp.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = "cannot write " + Quoted(path) + ": " +
             std::system_category().message(static_cast<int>(GetLastError()));
    std::remove(temp.c_str());
    return false;
  }
#endif
  return true;
}

bool ParseJsonText(const std::string& text, nlohmann::json* value, std::string* error,
                   int maxDepth) {
  if (NestsDeeperThan(text, maxDepth)) {
    *error = "nests deeper than " + std::to_string(maxDepth) + " levels";
    return false;
  }
  *value = nlohmann::json::parse(text, nullptr, false);
  if (value->is_discarded()) {
    *error = "is not valid JSON";
    return false;
  }
  return true;
}

BoardStateFile::~BoardStateFile() {
#ifndef _WIN32
  if (temp_fd_ >= 0) {
    close(temp_fd_);
    std::remove(temp_.c_str());
  }
  if (fd_ < 0) return;
  // A file this run made only to hold the lock, and never saved, goes again.
  struct stat held {
  }, now{};
  if (created_ && !saved_ && fstat(fd_, &held) == 0 && held.st_size == 0 &&
      stat(path_.c_str(), &now) == 0 && now.st_ino == held.st_ino && now.st_dev == held.st_dev)
    unlink(path_.c_str());
  close(fd_);  // releases the lock
#endif
}

bool BoardStateFile::Open(const std::string& given, bool forWriting, const Loader& load,
                          std::string* error, const Waiting& waiting) {
  path_ = FollowLinks(given);
  const std::string& path = path_;
  for_writing_ = forWriting;
  std::string text;
  const std::string name = "board state file " + Quoted(given);
#ifndef _WIN32
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(waiting.limit_seconds);
  bool told = false;
  for (;;) {
    // Non-blocking, so that a pipe at the path does not hang the run.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    created_ = false;
    if (fd < 0 && errno == ENOENT && forWriting) {
      fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CREAT | O_EXCL, 0666);
      created_ = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;  // another run made it first
    }
    if (fd < 0) {
      if (errno == ENOENT && !forWriting) return true;  // a new board, nothing to lock
      *error = "cannot open " + name + ": " + SystemMessage(errno);
      return false;
    }
    struct stat held {};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      *error = name + " is not a regular file" + (S_ISDIR(held.st_mode) ? " (it is a folder)" : "");
      return false;
    }
    if (!LockWithin(fd, forWriting ? LOCK_EX : LOCK_SH, deadline, name, waiting, &told, error)) {
      if (created_) unlink(path.c_str());
      close(fd);
      return false;
    }
    // Another run may have replaced the file while this one waited for the
    // lock: the lock must be on the file now at the path.
    struct stat now {};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0 && now.st_ino == held.st_ino &&
        now.st_dev == held.st_dev) {
      if (static_cast<uint64_t>(held.st_size) > kMaxStateFileBytes) {
        close(fd);
        *error = name + " holds " + std::to_string(held.st_size) +
                 " bytes: too large for a board state file";
        return false;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      if (!ReadAll(fd, static_cast<uint64_t>(held.st_size), &text)) {
        *error = "cannot read " + name + ": " + SystemMessage(errno);
        close(fd);
        return false;
      }
      // A run that only reads is done with the file: the lock goes with it.
      if (forWriting)
        fd_ = fd;
      else
        close(fd);
      break;
    }
    close(fd);
  }
#else
  (void)waiting;  // no lock is taken here
  uint64_t size = 0;
  bool missing = false;
  if (!RegularFileSize(path, &size, error, &missing)) {
    *error = "cannot read " + name + ": " + *error;
    return missing;
  }
  if (size > kMaxStateFileBytes) {
    *error = name + " is too large for a board state file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  text.assign(static_cast<size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) {
    *error = "cannot read " + name;
    return false;
  }
#endif
  // An empty file is a new one (made for the run, or by the user).
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  nlohmann::json state;
  std::string why;
  if (!ParseJsonText(text, &state, &why)) {
    *error = name + " " + why + "; it was left as it is";
    return false;
  }
  if (!load(state, &why)) {
    *error = name + ": " + why + "; it was left as it is";
    return false;
  }
  return true;
}

void BoardStateFile::RemoveStaleTemporaries() const {
#ifndef _WIN32
  const std::string prefix = TemporaryPrefix(path_);
  const std::filesystem::path folder = std::filesystem::path(prefix).parent_path();
  const std::string start = std::filesystem::path(prefix).filename().string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    const std::string file = entry.path().filename().string();
    // mkstemp's six letters after the prefix, and a regular file: nothing
    // else of that name is this program's.
    std::error_code kind;
    if (file.size() == start.size() + 6 && file.compare(0, start.size(), start) == 0 &&
        entry.is_regular_file(kind) && !entry.is_symlink(kind))
      std::filesystem::remove(entry.path(), kind);
  }
#endif
}

bool BoardStateFile::PrepareSave(uint64_t growthBytes, std::string* error) {
  if (path_.empty() || !for_writing_) return true;
#ifndef _WIN32
  const std::string refused = "the board state could not be saved, so nothing was done: ";
  struct stat held {};
  // A state file no one may write is one its owner keeps as it is (the
  // rename would replace it all the same, even for the superuser).
  if (fstat(fd_, &held) == 0 &&
      ((held.st_mode & 0222) == 0 || faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0)) {
    *error = refused + Quoted(path_) + " is read-only";
    return false;
  }
  RemoveStaleTemporaries();
  if (temp_fd_ < 0) temp_fd_ = MakeTemporary(path_, &temp_);
  if (temp_fd_ < 0) {
    *error = refused + "cannot write beside " + Quoted(path_) + ": " + SystemMessage(errno);
    return false;
  }
  const uint64_t bytes = static_cast<uint64_t>(held.st_size) + growthBytes;
  if (bytes == 0) return true;
  if (const int code = posix_fallocate(temp_fd_, 0, static_cast<off_t>(bytes)); code != 0) {
    close(temp_fd_);
    temp_fd_ = -1;
    std::remove(temp_.c_str());
    *error = refused + "no room for " + std::to_string(bytes) + " bytes beside " + Quoted(path_) +
             ": " + SystemMessage(code);
    return false;
  }
#else
  (void)growthBytes;
  (void)error;
#endif
  return true;
}

bool BoardStateFile::Save(const nlohmann::json& state, std::string* error) {
  if (path_.empty()) return true;
  const std::string text = state.dump(1) + "\n";
#ifndef _WIN32
  if (temp_fd_ >= 0) {
    const int code = CommitTemporary(temp_fd_, temp_, path_, text.data(), text.size());
    temp_fd_ = -1;
    if (code != 0) {
      *error = "board state not saved: cannot write " + Quoted(path_) + ": " + SystemMessage(code);
      return false;
    }
    saved_ = true;
    return true;
  }
#endif
  if (!WriteFileAtomically(path_, text.data(), text.size(), error)) {
    *error = "board state not saved: " + *error;
    return false;
  }
  saved_ = true;
  return true;
}

}  // namespace vexasim
