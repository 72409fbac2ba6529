#include "board/program_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace vexasim {

std::string ProgramDirectory() {
#ifdef _WIN32
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  // A return equal to the buffer size means the path was cut off, so it counts as a failure.
  if (n == 0 || n >= sizeof self) return ".";
  const std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/"));
#else
  char self[PATH_MAX];
  // readlink writes no terminating null, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  const std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
#endif
}

std::string BesideProgram(const std::string& file) {
#ifdef _WIN32
  return ProgramDirectory() + "\\" + file;
#else
  return ProgramDirectory() + "/" + file;
#endif
}

}  // namespace vexasim
