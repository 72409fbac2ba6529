/*
 * Converts between profile entries and item values. IndexText and FieldsText write text;
 * ParseProfileValue and ProfileItemId read JSON back and check it. An index, whether a JSON number
 * or "index:N" text, passes through IndexValue, which holds it against the item's descriptor,
 * while other text goes to ParseValue. Nothing here sets an item: callers get a ParsedValue with a
 * value or an error, or a bool for an id.
 */
#include "profile.h"

#include <cctype>
#include <cstdlib>

#include "text.h"
#include "units.h"
#include "value_format.h"

namespace itemtool {

namespace {

// Must stay lower case, since the reader compares it with lowered text.
constexpr const char* kIndexPrefix = "index:";

// The index checked against the item's descriptor: an option that has a
// caption, 0 or 1, or an index of the range.
ParsedValue IndexValue(const ItemInfo& info, int64_t index) {
  // The index stays 64 bits wide until every check has passed. Narrowed first, 4294967296 would
  // turn into 0 and be accepted.
  ParsedValue parsed;
  auto fail = [&](const std::string& why) {
    parsed.error = why;
    return parsed;
  };
  switch (KindOf(info)) {
    case Kind::kOptions:
      // An index inside the count is still refused when its option has no caption.
      if (index < 0 || index >= info.count ||
          OptionCaption(info, static_cast<int32_t>(index)) == nullptr)
        return fail("option index " + Number(index) +
                    " is not offered; options: " + OptionList(info));
      break;
    case Kind::kTwoState:
      if (index != 0 && index != 1) return fail("index " + Number(index) + " is neither 0 nor 1");
      break;
    case Kind::kRange:
      if (index < 0 || index >= info.count)
        return fail("index " + Number(index) + " is out of range 0.." + Number(info.count - 1));
      break;
    case Kind::kRaw:
    case Kind::kSensor:
      // These kinds have no range to check against, so the limits of int32_t are the only ones.
      if (index < INT32_MIN || index > INT32_MAX) return fail(Number(index) + " is too large");
      break;
  }
  parsed.ok = true;
  parsed.value = static_cast<int32_t>(index);
  return parsed;
}

}  // namespace

std::string IndexText(int32_t index) {
  return kIndexPrefix + std::to_string(index);
}

ParsedValue ParseProfileValue(const ItemInfo& info, const nlohmann::json& value) {
  // A number past INT64_MAX is refused as written, never wrapped.
  if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t{INT64_MAX}) {
    ParsedValue parsed;
    parsed.error = "'" + value.dump() + "' is out of range";
    return parsed;
  }
  // True for signed and unsigned numbers alike; the test above has already removed those that do
  // not fit.
  if (value.is_number_integer()) return IndexValue(info, value.get<int64_t>());
  // Only floating-point numbers reach this, so 1.0 is refused although it is whole.
  if (value.is_number()) {
    ParsedValue parsed;
    parsed.error = "\"value\" must be a whole number or a text, not " + value.dump();
    return parsed;
  }
  if (!value.is_string()) {
    ParsedValue parsed;
    parsed.error = "\"value\" must be a number or a text";
    return parsed;
  }
  const std::string text = value.get<std::string>();
  if (Lower(text).rfind(kIndexPrefix, 0) == 0) {
    const std::string digits = text.substr(std::string(kIndexPrefix).size());
    char* end = nullptr;
    const long long index = std::strtoll(digits.c_str(), &end, 10);
    // Twelve characters cannot overflow a long long, and the test on end refuses a tail as in
    // "12x". A minus sign parses, leaving "index:-5" for IndexValue to judge.
    if (digits.empty() || digits.size() > 12 || *end != '\0') {
      ParsedValue parsed;
      parsed.error = "'" + text + "' is not index:N";
      return parsed;
    }
    return IndexValue(info, index);
  }
  return ParseValue(info, text);
}

// Joins the fields with spaces: a target of 0 and a unitless mode of 1 give "target=none mode=1".
std::string FieldsText(const std::vector<Field>& fields) {
  std::string text;
  for (const Field& field : fields) {
    // The copy's caption is pointed at this field's own name, so it holds even if the fields were
    // copied since FieldsOf.
    ItemInfo info = field.info;
    info.caption = field.name.c_str();
    const Unit* unit = UnitOf(info);
    std::string value;
    if (field.name == "target" && field.value == 0)
      value = "none";
    else if (unit != nullptr)
      value = FormatQuantity(*unit, PhysicalOf(info, field.value));
    else
      value = Number(field.value);
    text += (text.empty() ? "" : " ") + field.name + "=" + value;
  }
  return text;
}

// A JSON number is the id itself, but a string is read as hexadecimal: 10 is id 10, "10" is id 16.
// On false, out is left untouched.
bool ProfileItemId(const nlohmann::json& id, uint32_t* out) {
  if (id.is_number_unsigned() || (id.is_number_integer() && id.get<int64_t>() >= 0)) {
    if (id.get<uint64_t>() > 0xFFFFFFFFu) return false;
    *out = static_cast<uint32_t>(id.get<uint64_t>());
    return true;
  }
  if (!id.is_string()) return false;
  std::string text = id.get<std::string>();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = text.substr(2);
  if (text.empty() || text.size() > 8) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  *out = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

}  // namespace itemtool
