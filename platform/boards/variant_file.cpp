#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "boards/boards.h"
#include "common/names.h"
#include "common/state_file.h"

namespace vexasim {

namespace {

// Sections whose keys are names the board does not list here (variable
// names); and every section's "faults" object, whose knobs each device reads.
constexpr const char* kOpenSections[] = {"variables"};
constexpr const char* kFaultsKey = "faults";

std::string Nearest(const std::string& key, const std::vector<std::string>& known) {
  const std::string best = NearestName(key, known, 3);
  return best.empty() ? "" : " (did you mean \"" + best + "\"?)";
}

bool IsNumberText(const nlohmann::json& v) {
  if (!v.is_string()) return false;
  const std::string t = v.get<std::string>();
  char* end = nullptr;
  std::strtoull(t.c_str(), &end, 0);
  return !t.empty() && end != t.c_str() && *end == '\0';
}

// What a value must be to stand where `reference` stands.
const char* TypeName(const nlohmann::json& reference) {
  if (reference.is_boolean()) return "true or false";
  if (reference.is_number() || IsNumberText(reference)) return "a number";
  if (reference.is_string()) return "a text";
  if (reference.is_array()) return "a list";
  if (reference.is_object()) return "an object";
  return "a value";
}

bool SameType(const nlohmann::json& reference, const nlohmann::json& value) {
  if (value.is_null()) return true;  // the merge patch removes the key
  if (reference.is_boolean()) return value.is_boolean();
  if (reference.is_number() || IsNumberText(reference))
    return value.is_number() || IsNumberText(value);
  if (reference.is_string()) return value.is_string();
  if (reference.is_array()) return value.is_array();
  if (reference.is_object()) return value.is_object();
  return true;
}

bool Check(const nlohmann::json& reference, const nlohmann::json& patch, const std::string& where,
           int depth, std::string* error) {
  std::vector<std::string> known;
  for (const auto& [k, v] : reference.items()) known.push_back(k);
  for (const auto& [key, value] : patch.items()) {
    const std::string path = where.empty() ? key : where + "." + key;
    nlohmann::json expected;
    if (reference.contains(key)) {
      expected = reference[key];
    } else if (key == kFaultsKey && depth == 1) {
      if (!value.is_object() && !value.is_null()) {
        *error = "\"" + path + "\" must be an object of fault knobs";
        return false;
      }
      continue;
    } else {
      const bool open =
          depth >= 2 || (depth == 0 && std::find(std::begin(kOpenSections), std::end(kOpenSections),
                                                 key) != std::end(kOpenSections));
      if (expected.is_null() && depth == 1 &&
          std::find(std::begin(kOpenSections), std::end(kOpenSections), where) !=
              std::end(kOpenSections))
        continue;
      if (expected.is_null() && !open) {
        *error = "unknown key \"" + path + "\"" + Nearest(key, known);
        return false;
      }
      if (expected.is_null()) continue;
    }
    if (!SameType(expected, value)) {
      *error = "\"" + path + "\" must be " + TypeName(expected) + ", not " + value.dump();
      return false;
    }
    if (expected.is_object() && value.is_object() &&
        !Check(expected, value, path, depth + 1, error))
      return false;
  }
  return true;
}

}  // namespace

bool CheckVariant(const nlohmann::json& patch, std::string* error) {
  if (!patch.is_object()) {
    *error = "is not a JSON object (a merge patch over the reference board)";
    return false;
  }
  return Check(ReferenceBoardConfig(), patch, "", 0, error);
}

bool LoadVariantFile(const std::string& path, BoardConfig* config, std::string* error) {
  const std::string name = "board variant '" + path + "'";
  uint64_t size = 0;
  std::string why;
  if (!RegularFileSize(path, &size, &why)) {
    *error = "cannot read the " + name + ": " + why;
    return false;
  }
  if (size > (16u << 20)) {
    *error = name + " holds " + std::to_string(size) + " bytes: too large for a variant";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadExactFile(path, size, &bytes, &why)) {
    *error = name + ": " + why;
    return false;
  }
  nlohmann::json patch;
  if (!ParseJsonText(std::string(bytes.begin(), bytes.end()), &patch, &why) ||
      !CheckVariant(patch, &why)) {
    *error = name + (why.rfind("is ", 0) == 0 || why.rfind("nests", 0) == 0 ? " " : ": ") + why;
    return false;
  }
  *config = Variant(patch);
  return true;
}

}  // namespace vexasim
