// Fault knobs of a device model. Every device reads them from the "faults"
// object of its section of the board description, and tests change them
// through the same names, so a test reads the same wherever it is. Each
// device declares the knobs it has (the board description's table); a knob
// it does not have is refused, in a description and from a test alike:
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
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexasim {

struct Rule;

class Faults {
 public:
  Faults();
  ~Faults();
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;

  // Declares the knobs of the device of description section `device`
  // ("flash", "pmic"): the only names Set, Append and Clear then take.
  void Declare(std::string_view device);
  // Declares them and takes `section["faults"]` when the section has one.
  void Load(const nlohmann::json& section, std::string_view device);

  // Whether knob `name` is set to anything but false, 0 or null.
  bool On(std::string_view name) const;
  // Knob `name` as a number ("0x10" texts included), or `otherwise`.
  int64_t Number(std::string_view name, int64_t otherwise = 0) const;
  // Knob `name` as a list of numbers (empty when unset).
  std::vector<uint64_t> Numbers(std::string_view name) const;
  // Whether [address, address + length) touches one of the 4 KiB pages of
  // "unmappable_pages".
  bool Unmappable(uint64_t address, uint32_t length) const;
  // Adds `value` to the list of knob `name`.
  void Append(const std::string& name, nlohmann::json value);

  // Set, Append and Clear throw std::invalid_argument for a knob the device
  // does not have, naming the nearest one it has.
  void Set(const std::string& name, nlohmann::json value);
  void Clear(const std::string& name);
  void ClearAll();
  const nlohmann::json& All() const { return *knobs_; }
  // Changes with every change of the knobs: a device that reads a knob on
  // every access keeps what it read until the revision moves.
  uint64_t Revision() const { return revision_; }

 private:
  // The knob's value, null when unset. The devices ask on every port and
  // memory access, mostly of a board without faults: no key is built for
  // the look-up, and an empty set answers at once.
  const nlohmann::json* Find(std::string_view name) const;
  void Check(const std::string& name) const;

  // Held apart so that the board's header (the stand-ins include it) needs
  // no JSON parser.
  std::unique_ptr<nlohmann::json> knobs_;
  uint64_t revision_ = 0;
  std::string device_;
  std::span<const Rule> knobs_declared_;
};

}  // namespace vexasim
