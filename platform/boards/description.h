// What a board description may hold: every section, key and fault knob the
// device models read, with the type and the range of its value. A
// description is checked against this table before a board is built, so a
// misspelt key or knob at any depth, or a value the hardware cannot take, is
// refused with its path instead of being ignored.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

namespace vexasim {

enum class Holds {
  kFlag,       // true or false
  kNumber,     // a whole number in [minimum, maximum], a multiple of `align`
  kText,       // a text
  kNumbers,    // a list of numbers, each as kNumber
  kSection,    // an object of the keys in `inner`
  kFaults,     // an object of the fault knobs in `inner`
  kMap,        // an object keyed by numbers in [minimum, maximum], each value
               // as inner[0]
  kVariables,  // the firmware variables the board defines, by name
};

struct Rule {
  const char* key;
  Holds holds;
  int64_t minimum = 0;
  uint64_t maximum = 0;
  std::span<const Rule> inner = {};
  uint64_t align = 1;
  // What a fault knob does, for the documentation of the board.
  const char* meaning = "";
  // What the device model asks of a value beyond its type and range (a
  // key's format, the keys of a map that name real pins): false, with
  // `error` naming `path`, when it refuses the value.
  bool (*check)(const nlohmann::json& value, const std::string& path, std::string* error) = nullptr;
};

// The top-level sections of a board description.
std::span<const Rule> DescriptionSections();
// The fault knobs of the device of `section` ("flash", "pmic"), empty when
// it has none.
std::span<const Rule> FaultKnobsOf(std::string_view section);

// False, with `error` naming the path ("flash.faults.write_fial: unknown
// fault; did you mean write_fails?"), when `description` holds a key the
// board does not know or a value outside what its key allows.
bool CheckDescription(const nlohmann::json& description, std::string* error);
// The same for the object `value` at `path` under the rules `keys`.
bool CheckKeys(std::span<const Rule> keys, Holds holds, const nlohmann::json& value,
               const std::string& path, std::string* error);

// Whether `value` is a whole number from `minimum` to `maximum` (else
// `error` names `path` and the range).
bool CheckWholeNumber(const nlohmann::json& value, int64_t minimum, uint64_t maximum,
                      const std::string& path, std::string* error);

}  // namespace vexasim
