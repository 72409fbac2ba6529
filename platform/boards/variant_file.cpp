#include <cstdint>
#include <string>
#include <vector>

#include "boards/boards.h"
#include "boards/description.h"
#include "common/names.h"
#include "common/state_file.h"

namespace vexasim {

bool CheckVariant(const nlohmann::json& patch, std::string* error) {
  if (!patch.is_object()) {
    *error = "is not a JSON object (a merge patch over the reference board)";
    return false;
  }
  return CheckDescription(Variant(patch), error);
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
  // The depth limit in ParseJsonText also bounds the recursion in Check. Messages that start with
  // "is " or "nests" continue the sentence after the file name; the others follow a colon.
  if (!ParseJsonText(std::string(bytes.begin(), bytes.end()), &patch, &why) ||
      !CheckVariant(patch, &why)) {
    *error = name + (why.rfind("is ", 0) == 0 || why.rfind("nests", 0) == 0 ? " " : ": ") + why;
    return false;
  }
  *config = Variant(patch);
  return true;
}

}  // namespace vexasim
