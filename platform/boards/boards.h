// Building boards. A board is described by a JSON document with one section
// per chip; the reference board is the built-in document, and a variant is a
// JSON merge patch over it ({"graphics": {"vga_disabled": true}}), so a test
// or a user names only what differs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

namespace vexasim {

class Board;
using BoardConfig = nlohmann::json;

// The board on which every item of the catalogue applies.
BoardConfig ReferenceBoardConfig();
// The reference board with `patch` merged over it.
BoardConfig Variant(const nlohmann::json& patch);
// Throws std::invalid_argument, naming the path, for a description that
// CheckDescription (description.h) refuses.
std::unique_ptr<Board> BuildBoard(const BoardConfig& config);

// A variant file as the tools take it: a regular file holding one JSON
// object, nested at most a few dozen levels, that patches the reference board
// into a description CheckDescription accepts (a misspelt key or knob is an
// error, with the nearest known one named; a value must be of its key's type
// and range). Fills `config` with the reference board patched by it.
bool LoadVariantFile(const std::string& path, BoardConfig* config, std::string* error);
// The same checks on a patch already parsed.
bool CheckVariant(const nlohmann::json& patch, std::string* error);

// Reads a number given as a JSON number or as a text ("0x1F", "31"; see
// common/number.h).
uint64_t ConfigNumber(const nlohmann::json& value, uint64_t fallback = 0);

// Each device fills its typed description from its section once, after the
// description was checked (so every value present has its key's type and
// range): key `key` of `section` as a T, or `otherwise` when it is left out
// (or null).
template <typename T>
T Described(const nlohmann::json& section, const char* key, T otherwise) {
  const auto it = section.find(key);
  if (it == section.end() || it->is_null()) return otherwise;
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>)
    return it->get<T>();
  else
    return static_cast<T>(ConfigNumber(*it));
}
// The map keyed by numbers at `key` of `section` (empty when left out), each
// value read by `value`.
template <typename K, typename V, typename Read>
std::map<K, V> DescribedMap(const nlohmann::json& section, const char* key, Read value) {
  std::map<K, V> map;
  const auto it = section.find(key);
  if (it == section.end() || !it->is_object()) return map;
  for (const auto& [k, v] : it->items()) map[static_cast<K>(ConfigNumber(k))] = value(v);
  return map;
}
// The same for values that are numbers.
template <typename K, typename V>
std::map<K, V> DescribedMap(const nlohmann::json& section, const char* key) {
  return DescribedMap<K, V>(
      section, key, [](const nlohmann::json& v) { return static_cast<V>(ConfigNumber(v)); });
}
// Section `key` of `description` (an empty object when left out).
nlohmann::json SectionOf(const nlohmann::json& description, const char* key);

// Each chip's model installs itself from its section of the description.
using DeviceInstaller = void (*)(Board& board, const BoardConfig& config);

}  // namespace vexasim
