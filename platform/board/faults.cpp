#include "faults.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "boards/boards.h"
#include "boards/description.h"
#include "common/names.h"
#include "host_pages.h"

namespace vexasim {

void Faults::Declare(std::string_view device) {
  device_ = device;
  knobs_.clear();
  for (const Rule& knob : FaultKnobsOf(device)) knobs_.emplace_back(&knob);
  any_set_ = false;
  ++changes_;
}

void Faults::Load(const nlohmann::json& section, std::string_view device) {
  Declare(device);
  if (!section.is_object()) return;
  const auto it = section.find("faults");
  if (it == section.end() || !it->is_object()) return;
  for (const auto& [name, value] : it->items()) Set(name, value);
}

Faults::Knob& Faults::Slot(const std::string& name) {
  std::vector<std::string> known;
  for (Knob& knob : knobs_) {
    if (name == knob.rule->key) return knob;
    known.emplace_back(knob.rule->key);
  }
  const std::string nearest = NearestName(name, known, 3);
  throw std::invalid_argument(device_ + ".faults." + name + ": unknown fault" +
                              (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
}

void Faults::Take(Knob& knob, const nlohmann::json& value) {
  std::string error;
  if (!CheckKeys(std::span<const Rule>(knob.rule, 1), Holds::kFaults,
                 nlohmann::json::object({{knob.rule->key, value}}), device_ + ".faults", &error))
    throw std::invalid_argument(error);
  knob.Reset();
  switch (knob.rule->holds) {
    case Holds::kFlag:
      knob.number = value.get<bool>() ? 1 : 0;
      break;
    case Holds::kNumbers:
      for (const auto& n : value) knob.numbers.push_back(ConfigNumber(n));
      break;
    case Holds::kMap:
      for (const auto& [key, n] : value.items()) knob.entries[ConfigNumber(key)] = ConfigNumber(n);
      break;
    default:
      knob.number = static_cast<int64_t>(ConfigNumber(value));
      break;
  }
  knob.set = true;
  any_set_ = true;
  ++changes_;
}

void Faults::Set(const std::string& name, const nlohmann::json& value) {
  Take(Slot(name), value);
}

void Faults::Append(const std::string& name, const nlohmann::json& value) {
  Knob& knob = Slot(name);
  std::vector<uint64_t> numbers = knob.numbers;
  Take(knob, nlohmann::json::array({value}));
  numbers.push_back(knob.numbers.front());
  knob.numbers = std::move(numbers);
}

void Faults::Clear(const std::string& name) {
  Slot(name).Reset();
  ++changes_;
}

void Faults::ClearAll() {
  for (Knob& knob : knobs_) knob.Reset();
  any_set_ = false;
  ++changes_;
}

const Faults::Knob* Faults::Find(std::string_view name) const {
  if (!any_set_) return nullptr;
  for (const Knob& knob : knobs_)
    if (knob.set && name == knob.rule->key) return &knob;
  return nullptr;
}

bool Faults::On(std::string_view name) const {
  const Knob* knob = Find(name);
  return knob != nullptr && (knob->number != 0 || !knob->numbers.empty() || !knob->entries.empty());
}

int64_t Faults::Number(std::string_view name, int64_t otherwise) const {
  const Knob* knob = Find(name);
  return knob == nullptr ? otherwise : knob->number;
}

const std::vector<uint64_t>& Faults::Numbers(std::string_view name) const {
  static const std::vector<uint64_t> kNone;
  const Knob* knob = Find(name);
  return knob == nullptr ? kNone : knob->numbers;
}

uint64_t Faults::Entry(std::string_view name, uint64_t key, uint64_t otherwise) const {
  const Knob* knob = Find(name);
  if (knob == nullptr) return otherwise;
  const auto it = knob->entries.find(key);
  return it == knob->entries.end() ? otherwise : it->second;
}

const std::map<uint64_t, uint64_t>& Faults::Entries(std::string_view name) const {
  static const std::map<uint64_t, uint64_t> kNone;
  const Knob* knob = Find(name);
  return knob == nullptr ? kNone : knob->entries;
}

bool Faults::Lists(std::string_view name, uint64_t n) const {
  for (uint64_t listed : Numbers(name))
    if (listed == n) return true;
  return false;
}

bool Faults::Unmappable(uint64_t address, uint32_t length) const {
  for (uint64_t page : Numbers("unmappable_pages")) {
    const uint64_t first = page & ~(kPageBytes - 1);
    if (address < first + kPageBytes && first < address + length) return true;
  }
  return false;
}

}  // namespace vexasim
