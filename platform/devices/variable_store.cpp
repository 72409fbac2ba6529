/*
 * Holds firmware variables as byte arrays with attributes, keyed by name and GUID together. Field
 * access works inside an existing variable's bytes, in little-endian order, and does not change
 * its length; Set replaces a variable whole. Saving turns the contents into a JSON list with
 * hexadecimal data, and loading checks such a list completely before it passes the entries to Set.
 * The GUID code here supplies the text form, the 16-byte form and the comparisons.
 */
#include "devices/variable_store.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "devices/installers.h"

namespace vexasim {

// The widths in the format are maxima, so the length check is what refuses short groups such as
// 1-2-3. The tail converts only if a character follows the last byte, which makes the count 12
// instead of 11. On failure out is left untouched.
bool Guid::Parse(const std::string& text, Guid* out) {
  unsigned d1, d2, d3, b[8];
  char tail;
  if (text.size() != 36 ||
      std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0],
                  &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail) != 11)
    return false;
  out->data1 = d1;
  out->data2 = static_cast<uint16_t>(d2);
  out->data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) out->data4[i] = static_cast<uint8_t>(b[i]);
  return true;
}

std::string Guid::ToString() const {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2,
                data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return text;
}

// The first three fields go out low byte first and data4 as it stands: data1 0x12345678 becomes 78
// 56 34 12. Shifting instead of copying the struct makes the result independent of the host's byte
// order. FromBytes is the exact inverse and must change with it.
std::array<uint8_t, 16> Guid::Bytes() const {
  std::array<uint8_t, 16> bytes;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<uint8_t>(data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<uint8_t>(data3 >> (8 * i));
  std::memcpy(bytes.data() + 8, data4, 8);
  return bytes;
}

Guid Guid::FromBytes(const uint8_t* b) {
  Guid g{};
  g.data1 = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  g.data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  std::memcpy(g.data4, b + 8, 8);
  return g;
}

bool operator==(const Guid& a, const Guid& b) {
  return a.Bytes() == b.Bytes();
}
// Orders by the byte form, not by the numeric fields: data1 0x00000100 (00 01 00 00) sorts before
// 0x00000001 (01 00 00 00). Equality uses the same bytes, so the two agree.
bool operator<(const Guid& a, const Guid& b) {
  return a.Bytes() < b.Bytes();
}

// Either output may be null if the caller does not want it; neither is written when the variable
// is missing.
bool VariableStore::Get(const std::u16string& name, const Guid& guid, std::vector<uint8_t>* data,
                        uint32_t* attributes) const {
  auto it = variables_.find({name, guid});
  if (it == variables_.end()) return false;
  if (data != nullptr) *data = it->second.data;
  if (attributes != nullptr) *attributes = it->second.attributes;
  return true;
}

// An existing variable loses its old data, length and attributes; nothing is merged.
void VariableStore::Set(const std::u16string& name, const Guid& guid, std::vector<uint8_t> data,
                        uint32_t attributes) {
  variables_[{name, guid}] = Variable{std::move(data), attributes};
}

bool VariableStore::Remove(const std::u16string& name, const Guid& guid) {
  return variables_.erase({name, guid}) != 0;
}

bool VariableStore::Contains(const std::u16string& name, const Guid& guid) const {
  return variables_.count({name, guid}) != 0;
}

// Returns copies, so a caller can add or remove variables while walking the list.
std::vector<std::pair<std::u16string, Guid>> VariableStore::Keys() const {
  std::vector<std::pair<std::u16string, Guid>> keys;
  for (const auto& entry : variables_) keys.push_back(entry.first);
  return keys;
}

bool VariableStore::ReadField(const std::u16string& name, const Guid& guid, uint32_t offset,
                              uint32_t size, uint32_t* value) const {
  // The sum is taken in 64 bits because offset 0xFFFFFFFF plus size 1 would wrap to 0 in 32 bits
  // and pass the check. On refusal the output is not written, so a caller that ignores the result
  // must set it beforehand.
  auto it = variables_.find({name, guid});
  if (it == variables_.end() || size == 0 || size > 4 ||
      uint64_t{offset} + size > it->second.data.size())
    return false;
  uint32_t v = 0;
  // Bytes FD 00 read with size 2 give 0x00FD, or 253.
  for (uint32_t i = 0; i < size; ++i) v |= uint32_t{it->second.data[offset + i]} << (8 * i);
  *value = v;
  return true;
}

bool VariableStore::WriteField(const std::u16string& name, const Guid& guid, uint32_t offset,
                               uint32_t size, uint32_t value) {
  auto it = variables_.find({name, guid});
  if (it == variables_.end() || size == 0 || size > 4 ||
      uint64_t{offset} + size > it->second.data.size())
    return false;
  // Only the low bytes that fit the size are stored: 125 with size 2 becomes 7D 00, and 0x1FF with
  // size 1 leaves FF.
  for (uint32_t i = 0; i < size; ++i)
    it->second.data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}

std::u16string VariableStore::Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// A unit of 0x80 or more becomes a question mark, so only ASCII names survive the way through
// Narrow and back through Wide.
std::string VariableStore::Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

void VariableStore::SaveState(nlohmann::json& state) const {
  state = nlohmann::json::array();
  for (const auto& [key, variable] : variables_) {
    std::string hex;
    // Two digits and the terminator; the zero padding keeps each byte at two digits, which
    // LoadState relies on to split the text.
    char byte[3];
    for (uint8_t b : variable.data) {
      std::snprintf(byte, sizeof byte, "%02X", b);
      hex += byte;
    }
    state.push_back({{"name", Narrow(key.first)},
                     {"guid", key.second.ToString()},
                     {"attributes", variable.attributes},
                     {"data", hex}});
  }
}

void VariableStore::LoadState(const nlohmann::json& state) {
  // Saved variables replace the built-in ones; a variable the file does not
  // know (one added to the board since it was saved) keeps its default.
  if (!state.is_array()) throw std::runtime_error("must be a list of variables");
  struct Saved {
    std::u16string name;
    Guid guid;
    std::vector<uint8_t> data;
    uint32_t attributes;
  };
  // Entries collect here first, so an exception at any entry leaves the store as it was.
  std::vector<Saved> saved;
  for (const auto& entry : state) {
    // Each accepted entry has been pushed by now, so the size plus one is the position of this
    // entry, counted from 1.
    const std::string where = "variable " + std::to_string(saved.size() + 1);
    Saved v{};
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        entry["name"].get<std::string>().empty())
      throw std::runtime_error(where + " must be an object with a \"name\" text");
    if (!entry.contains("guid") || !entry["guid"].is_string() ||
        !Guid::Parse(entry["guid"].get<std::string>(), &v.guid))
      throw std::runtime_error(where + ": \"guid\" must be a GUID text");
    const nlohmann::json data = entry.value("data", nlohmann::json(""));
    if (!data.is_string() || data.get<std::string>().size() % 2 != 0 ||
        data.get<std::string>().find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      throw std::runtime_error(where + ": \"data\" must be pairs of hexadecimal digits");
    const nlohmann::json attributes =
        entry.value("attributes", nlohmann::json(kVariableDefaultAttributes));
    // Negative and fractional numbers fail the type test, and the 64-bit comparison comes before
    // the narrowing to 32 bits.
    if (!attributes.is_number_unsigned() || attributes.get<uint64_t>() > 0xFFFFFFFFu)
      throw std::runtime_error(where + ": \"attributes\" must be a number");
    const std::string hex = data.get<std::string>();
    // The digits and the even length were checked above, so each pair converts: "7D00" gives 7D,
    // 00.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      v.data.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    // The items read fields anywhere inside a variable the board defines: a
    // shorter one would answer past its end.
    const std::string name = entry["name"].get<std::string>();
    // This is 0 for a name and GUID the board does not define, so such a variable may have any
    // length, even none. CpuSetup under its own GUID needs at least 0x200 = 512 bytes.
    const uint32_t defined = BoardVariableBytes(name, v.guid);
    if (v.data.size() < defined)
      throw std::runtime_error(where + " (\"" + name + "\"): \"data\" holds " +
                               std::to_string(v.data.size()) + " bytes; this board's " + name +
                               " holds " + std::to_string(defined) + ": must be " +
                               std::to_string(defined) + " bytes or more");
    v.name = Wide(name);
    v.attributes = attributes.get<uint32_t>();
    saved.push_back(std::move(v));
  }
  // Applied in list order, so of two entries with the same name and GUID the later one stays.
  for (Saved& v : saved) Set(v.name, v.guid, std::move(v.data), v.attributes);
}

}  // namespace vexasim
