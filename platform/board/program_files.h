// Where the tools and tests find the libraries they load: beside the
// running program, as the build lays them out.
#pragma once

#include <string>

namespace vexasim {

// The folder of the running program ("." when it cannot be told).
std::string ProgramDirectory();
// `file` in that folder.
std::string BesideProgram(const std::string& file);

}  // namespace vexasim
