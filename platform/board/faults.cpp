#include "faults.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "boards/description.h"
#include "host_pages.h"
#include "names.h"
#include "number.h"

namespace vexasim {

namespace {

bool AsNumber(const nlohmann::json& value, int64_t* out) {
  if (value.is_boolean()) {
    *out = value.get<bool>() ? 1 : 0;
    return true;
  }
  if (value.is_number_integer()) {
    *out = value.get<int64_t>();
    return true;
  }
  if (value.is_number_unsigned()) {
    *out = static_cast<int64_t>(value.get<uint64_t>());
    return true;
  }
  if (value.is_string()) {
    uint64_t v = 0;
    if (ParseNumber(value.get_ref<const std::string&>(), &v) != NumberText::kNumber) return false;
    *out = static_cast<int64_t>(v);
    return true;
  }
  return false;
}

}  // namespace

Faults::Faults() : knobs_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}
Faults::~Faults() = default;

void Faults::Check(const std::string& name) const {
  if (device_.empty()) return;
  std::vector<std::string> known;
  for (const Rule& knob : knobs_declared_) {
    if (name == knob.key) return;
    known.emplace_back(knob.key);
  }
  const std::string nearest = NearestName(name, known, 3);
  throw std::invalid_argument(device_ + ".faults." + name + ": unknown fault" +
                              (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
}

void Faults::Set(const std::string& name, nlohmann::json value) {
  Check(name);
  (*knobs_)[name] = std::move(value);
  ++revision_;
}

void Faults::Clear(const std::string& name) {
  Check(name);
  knobs_->erase(name);
  ++revision_;
}

void Faults::ClearAll() {
  *knobs_ = nlohmann::json::object();
  ++revision_;
}

void Faults::Declare(std::string_view device) {
  device_ = device;
  knobs_declared_ = FaultKnobsOf(device);
}

void Faults::Load(const nlohmann::json& section, std::string_view device) {
  Declare(device);
  if (!section.is_object()) return;
  const auto it = section.find("faults");
  if (it == section.end() || !it->is_object()) return;
  for (const auto& [name, value] : it->items()) (*knobs_)[name] = value;
  ++revision_;
}

const nlohmann::json* Faults::Find(std::string_view name) const {
  if (knobs_->empty()) return nullptr;
  const auto it = knobs_->find(name);
  return it == knobs_->end() ? nullptr : &*it;
}

bool Faults::On(std::string_view name) const {
  const nlohmann::json* it = Find(name);
  if (it == nullptr || it->is_null()) return false;
  if (it->is_array() || it->is_object()) return !it->empty();
  int64_t v = 0;
  return AsNumber(*it, &v) ? v != 0 : true;
}

int64_t Faults::Number(std::string_view name, int64_t otherwise) const {
  const nlohmann::json* it = Find(name);
  int64_t v = 0;
  if (it == nullptr || !AsNumber(*it, &v)) return otherwise;
  return v;
}

std::vector<uint64_t> Faults::Numbers(std::string_view name) const {
  std::vector<uint64_t> out;
  const nlohmann::json* it = Find(name);
  if (it == nullptr || !it->is_array()) return out;
  for (const auto& e : *it) {
    int64_t v = 0;
    if (AsNumber(e, &v)) out.push_back(static_cast<uint64_t>(v));
  }
  return out;
}

bool Faults::Unmappable(uint64_t address, uint32_t length) const {
  for (uint64_t page : Numbers("unmappable_pages")) {
    const uint64_t first = page & ~(kPageBytes - 1);
    if (address < first + kPageBytes && first < address + length) return true;
  }
  return false;
}

void Faults::Append(const std::string& name, nlohmann::json value) {
  Check(name);
  nlohmann::json& list = (*knobs_)[name];
  if (!list.is_array()) list = nlohmann::json::array();
  list.push_back(std::move(value));
  ++revision_;
}

}  // namespace vexasim
