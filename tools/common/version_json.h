// --json --version: a tool's version as one JSON document, like every other
// output of the tool with --json.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vexatools {

inline std::string VersionJson(const std::string& tool, const std::string& version, int schema) {
  return nlohmann::json{{"tool", tool}, {"version", version}, {"schema", schema}}.dump(2) + "\n";
}

}  // namespace vexatools
