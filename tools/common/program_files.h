// Where the tools and tests find the libraries they load: beside the
// running program, as the build lays them out; and the loader they load them
// with (dlopen, or LoadLibraryA on Windows).
#pragma once

#include <string>

namespace vexasim {

// The folder of the running program ("." when it cannot be told).
std::string ProgramDirectory();
// `file` in that folder.
std::string BesideProgram(const std::string& file);

// A shared library, loaded until Close or destruction; its exports are
// found by name.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { Close(); }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads `path` (closing what was loaded before); on failure `error`, when
  // given, holds the loader's reason.
  bool Open(const std::string& path, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // The export's address, or null (also when nothing is loaded).
  void* Symbol(const char* name) const;
  template <typename T>
  T* Data(const char* name) const {
    return static_cast<T*>(Symbol(name));
  }
  template <typename Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace vexasim
