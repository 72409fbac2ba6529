// Fault knobs of a device model. Every device reads them from the "faults"
// object of its section of the board description, and tests change them
// through the same names, so a test reads the same wherever it is. Each
// device declares the knobs it has (the board description's table); a knob
// it does not have, or a value outside the knob's range, is refused in a
// description and from a test alike. Knobs are held as typed values, parsed
// once when set, so a device may read them on every access:
//
//   "absent": true             the device does not answer at all
//   "bus_error": true          the bus reports an error for its transactions
//   "stuck_semaphore": ms | -1 a semaphore stays taken by the firmware for
//                              that long (-1: for ever)
//   "busy_polls": N | -1       the device reports busy for N polls (-1: for
//                              ever)
//   "readback_differs": true   two read-backs of one result disagree
//   "unmappable_pages": [a..]  physical pages (addresses) that cannot be
//                              mapped
//   "never_completes": true    a started operation never reports completion
//
// A device may define knobs of its own; it documents them in its header and
// in the board description's table.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexasim {

struct Rule;

class Faults {
 public:
  // Declares the knobs of the device of description section `device`
  // ("flash", "pmic"): the only names Set, Append and Clear then take.
  void Declare(std::string_view device);
  // Declares them and takes `section["faults"]` when the section has one.
  void Load(const nlohmann::json& section, std::string_view device);

  // Whether knob `name` is set to anything but false, 0 or an empty list.
  bool On(std::string_view name) const;
  // Knob `name` as a number, or `otherwise` when unset.
  int64_t Number(std::string_view name, int64_t otherwise = 0) const;
  // Knob `name` as a list of numbers (empty when unset).
  const std::vector<uint64_t>& Numbers(std::string_view name) const;
  // Entry `key` of the map knob `name`, or `otherwise`.
  uint64_t Entry(std::string_view name, uint64_t key, uint64_t otherwise) const;
  // Every entry of the map knob `name` (empty when unset).
  const std::map<uint64_t, uint64_t>& Entries(std::string_view name) const;
  // Whether `n` is one of the numbers of the list knob `name`.
  bool Lists(std::string_view name, uint64_t n) const;
  // Whether [address, address + length) touches one of the 4 KiB pages of
  // "unmappable_pages".
  bool Unmappable(uint64_t address, uint32_t length) const;

  // Set and Append throw std::invalid_argument, naming the path, for a knob
  // the device does not have (and the nearest one it has) or a value outside
  // the knob's range; Clear for a knob it does not have.
  void Set(const std::string& name, const nlohmann::json& value);
  // Adds `value` to the list of knob `name`.
  void Append(const std::string& name, const nlohmann::json& value);
  void Clear(const std::string& name);
  void ClearAll();
  // Grows by one whenever a knob is set, added to or cleared: a device whose
  // knobs count its accesses ("the third mapping") counts from that moment.
  uint64_t Changes() const { return changes_; }

 private:
  struct Knob {
    explicit Knob(const Rule* declared) : rule(declared) {}
    void Reset() { *this = Knob(rule); }
    const Rule* rule;
    bool set = false;
    int64_t number = 0;  // a flag as 0 or 1
    std::vector<uint64_t> numbers;
    std::map<uint64_t, uint64_t> entries;
  };
  // The knob's value when it is set. The devices ask on every port and
  // memory access, mostly of a board without faults: a device with no knob
  // set answers at once.
  const Knob* Find(std::string_view name) const;
  Knob& Slot(const std::string& name);
  void Take(Knob& knob, const nlohmann::json& value);

  std::string device_;
  std::vector<Knob> knobs_;  // one per declared knob
  bool any_set_ = false;
  uint64_t changes_ = 0;
};

}  // namespace vexasim
