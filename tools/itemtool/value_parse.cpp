#include "value_parse.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "sensors.h"
#include "text.h"
#include "units.h"
#include "value_format.h"

namespace itemtool {

namespace {

// A whole number: decimal with an optional sign, or 0x hexadecimal up to 32
// bits (taken as the bit pattern).
bool ParseInteger(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (text.size() > 10) return false;
    for (size_t i = 2; i < text.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    const uint64_t v = std::strtoull(text.c_str() + 2, nullptr, 16);
    *out = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
  }
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size() || text.size() - i > 12) return false;
  int64_t v = 0;
  for (size_t k = i; k < text.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    v = v * 10 + (text[k] - '0');
  }
  *out = text[0] == '-' ? -v : v;
  return true;
}

// "12.5" times 10^exponent as a whole number; false when it is not whole.
bool ParseScaled(const std::string& number, int exponent, int64_t* out) {
  std::string digits;
  int fraction = 0;
  bool point = false;
  size_t i = (!number.empty() && (number[0] == '-' || number[0] == '+')) ? 1 : 0;
  for (size_t k = i; k < number.size(); ++k) {
    const char c = number[k];
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
      if (point) ++fraction;
    } else {
      return false;
    }
  }
  if (digits.empty() || digits.size() > 15) return false;
  int64_t v = std::strtoll(digits.c_str(), nullptr, 10);
  int power = exponent - fraction;
  for (; power > 0; --power) {
    if (v > INT64_MAX / 10) return false;
    v *= 10;
  }
  for (; power < 0; ++power) {
    if (v % 10 != 0) return false;
    v /= 10;
  }
  *out = (!number.empty() && number[0] == '-') ? -v : v;
  return true;
}

// Splits "100.5 MHz" into the number and the unit suffix (lower case,
// blanks removed).
bool SplitQuantity(const std::string& text, std::string* number, std::string* suffix) {
  size_t k = 0;
  if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
  while (k < text.size() && (std::isdigit(static_cast<unsigned char>(text[k])) || text[k] == '.'))
    ++k;
  *number = text.substr(0, k);
  *suffix = Lower(Trim(text.substr(k)));
  return !number->empty() && !suffix->empty();
}

// "index:6000": the index itself, the one way to give one.
bool ExplicitIndex(const std::string& text, int64_t* out) {
  if (Lower(text).rfind("index:", 0) != 0) return false;
  return ParseInteger(Trim(text.substr(6)), out);
}

// The power of ten of the unit the listing shows over the base unit (MHz
// over kHz: 3).
int DisplayExponent(const Unit& unit) {
  for (const auto& input : unit.inputs)
    if (input.suffix == Lower(unit.display)) return input.exponent;
  return unit.shift;
}

// The option whose caption is the number or ends in it as a word ("Level
// 5"), when exactly one does; -1 otherwise.
long OptionNumbered(const ItemInfo& info, const std::string& number) {
  long found = -1;
  int matches = 0;
  for (int32_t i = 0; i < info.count; ++i) {
    const char* caption = OptionCaption(info, i);
    if (caption == nullptr) continue;
    const std::string c = caption;
    const size_t blank = c.find_last_of(' ');
    if (c == number || (blank != std::string::npos && c.substr(blank + 1) == number)) {
      found = i;
      ++matches;
    }
  }
  return matches == 1 ? found : -1;
}

}  // namespace

ParsedValue ParseValue(const ItemInfo& info, const std::string& raw_text) {
  const std::string text = Trim(raw_text);
  ParsedValue result;
  auto fail = [&](const std::string& why) {
    result.ok = false;
    result.error = why;
    return result;
  };
  auto take = [&](int64_t v) {
    result.ok = true;
    result.value = static_cast<int32_t>(v);
    return result;
  };
  if (text.empty()) return fail("empty value");
  const Kind kind = KindOf(info);
  const std::string lower = Lower(text);
  const bool words_list = lower.rfind("words:", 0) == 0, bytes_list = lower.rfind("bytes:", 0) == 0;
  if (kind == Kind::kRaw && (words_list || bytes_list)) {
    std::string list = text.substr(6);
    for (char& c : list)
      if (c == ',') c = ' ';
    std::istringstream words(list);
    for (std::string word; words >> word;) {
      int64_t n = 0;
      if (!ParseInteger(word, &n) || n < 0 || n > (bytes_list ? 0xFF : 0xFFFFFFFFll))
        return fail("'" + word + "' is not " + (bytes_list ? "a byte" : "a 32-bit word"));
      for (int i = 0; i < (bytes_list ? 1 : 4); ++i)
        result.buffer.push_back(static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i)));
    }
    result.has_buffer = true;
    return take(0);
  }
  int64_t number = 0;
  const bool is_integer = ParseInteger(text, &number);

  if (kind == Kind::kOptions) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t i = 0; i < info.count; ++i) {
        const char* caption = OptionCaption(info, i);
        if (caption == nullptr) continue;
        if (pass == 0 ? text == caption : Lower(text) == Lower(caption)) return take(i);
      }
    }
    int64_t index = 0;
    if (ExplicitIndex(text, &index)) {
      if (index < 0 || index >= info.count ||
          OptionCaption(info, static_cast<int32_t>(index)) == nullptr)
        return fail("option index " + Number(index) +
                    " is not offered; options: " + OptionList(info));
      return take(index);
    }
    // A number names the option whose caption ends in it ("5" is "Level 5"),
    // never the option at that index.
    if (is_integer) {
      const long match = OptionNumbered(info, text);
      if (match >= 0) return take(match);
      return fail("no option is named " + text + "; options: " + OptionList(info) +
                  " (index:N for the option at index N)");
    }
    return fail("'" + text + "' is not an option; options: " + OptionList(info));
  }

  if (kind == Kind::kTwoState) {
    static const char* const kOff[] = {"off", "disabled", "false", "no"};
    static const char* const kOn[] = {"on", "enabled", "true", "yes"};
    for (const char* word : kOff)
      if (Lower(text) == word) return take(0);
    for (const char* word : kOn)
      if (Lower(text) == word) return take(1);
    int64_t index = 0;
    if (ExplicitIndex(text, &index) && (index == 0 || index == 1)) return take(index);
    if (is_integer && (number == 0 || number == 1)) return take(number);
    return fail("'" + text + "' is neither on (1) nor off (0)");
  }

  if (kind == Kind::kRaw) {
    if (!is_integer || number < INT32_MIN || number > INT32_MAX)
      return fail("'" + text + "' is not a 32-bit number");
    return take(number);
  }

  // Range and sensor items: a reading as a bare number, or a physical
  // quantity with its unit.
  const Unit* unit = UnitOf(info);
  int64_t physical = 0;
  bool have_physical = false;
  int64_t index = 0;
  const bool explicit_index = kind == Kind::kRange && ExplicitIndex(text, &index);
  if (explicit_index) {
    if (index < 0 || index >= info.count)
      return fail("index " + Number(index) + " is out of range 0.." + Number(info.count - 1) +
                  " (range " + FormatRange(info) + ")");
    return take(index);
  }
  if (kind == Kind::kRange && IsRatio(info)) {
    // A multiplier ("44", "44x") or the clock it gives at the current base
    // clock ("4400 MHz").
    std::string multiplier = text;
    if (!multiplier.empty() && (multiplier.back() == 'x' || multiplier.back() == 'X'))
      multiplier = Trim(multiplier.substr(0, multiplier.size() - 1));
    std::string mantissa, suffix;
    if (ParseScaled(multiplier, 0, &physical)) {
      have_physical = true;
    } else if (SplitQuantity(text, &mantissa, &suffix)) {
      int64_t khz = 0;
      const UnitSuffix* match = nullptr;
      for (const auto& input : kKilohertz.inputs)
        if (suffix == input.suffix) match = &input;
      if (match == nullptr || !ParseScaled(mantissa, match->exponent, &khz))
        return fail("'" + text + "' is neither a multiplier (44x) nor a clock (4400 MHz)");
      if (BaseClockKhz() <= 0) return fail("the base clock is unknown; give the multiplier");
      if (khz % BaseClockKhz() != 0)
        return fail(FormatQuantity(kKilohertz, khz) + " is no multiple of the base clock " +
                    FormatQuantity(kKilohertz, BaseClockKhz()));
      physical = khz / BaseClockKhz();
      have_physical = true;
    } else {
      return fail("'" + text + "' is neither a multiplier (44x) nor a clock (4400 MHz)");
    }
  } else if (!is_integer || kind == Kind::kRange) {
    std::string mantissa, suffix;
    if (kind == Kind::kRange &&
        ParseScaled(text, unit != nullptr ? DisplayExponent(*unit) : 0, &physical)) {
      // A bare number counts the unit the listing shows: "100" is 100 MHz
      // for the base clock, "1.2" is 1.2 V.
    } else if (!SplitQuantity(text, &mantissa, &suffix)) {
      return fail("'" + text + "' is neither a value nor a value with a unit");
    } else {
      if (unit == nullptr) return fail("this item has no unit the tool knows; give the value");
      const UnitSuffix* match = nullptr;
      for (const auto& input : unit->inputs)
        if (suffix == input.suffix) match = &input;
      if (match == nullptr)
        return fail("unknown unit '" + suffix + "' (the item's unit is " + unit->display + ")");
      if (!ParseScaled(mantissa, match->exponent, &physical))
        return fail("'" + text + "' is finer than one " + unit->base);
    }
    have_physical = true;
  }

  if (kind == Kind::kSensor) {
    const int64_t reading = have_physical ? physical : number;
    if (info.count > 0 && (reading < LimitsOf(info).low || reading > LimitsOf(info).high))
      return fail(FormatQuantity(*unit, reading) + " is outside the " + FormatRange(info));
    if (reading < INT32_MIN || reading > INT32_MAX) return fail("'" + text + "' is too large");
    return take(reading);
  }

  const std::string range = " (range " + FormatRange(info) + ")";
  const int64_t first = PhysicalOf(info, 0), last = PhysicalOf(info, info.count - 1);
  auto shown = [&](int64_t v) {
    if (IsRatio(info)) return Number(v) + "x";
    return unit != nullptr ? FormatQuantity(*unit, v) : Number(v);
  };
  if (info.count <= 0 || physical < std::min(first, last) || physical > std::max(first, last))
    return fail(shown(physical) + " is out of range" + range);
  const int64_t offset = physical - first;
  if (info.step == 0) return take(physical);  // the number is the index itself
  if (offset % info.step != 0) return fail(shown(physical) + " is not a step of the range" + range);
  return take(offset / info.step);
}

bool ParseFields(const std::vector<Field>& fields, const std::string& text,
                 std::vector<uint32_t>* pairs, std::string* error) {
  pairs->clear();
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() &&
           (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == ','))
      ++at;
    if (at == text.size()) break;
    size_t end = at;
    while (end < text.size() && text[end] != ',' &&
           !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    // "name=value", the value possibly followed by its unit after a blank.
    std::string part = text.substr(at, end - at);
    at = end;
    const size_t eq = part.find('=');
    if (eq == std::string::npos) {
      *error = "'" + part + "' is not name=value";
      return false;
    }
    std::string value_text = part.substr(eq + 1);
    size_t next = at;
    while (next < text.size() && text[next] == ' ') ++next;
    size_t unit_end = next;
    while (unit_end < text.size() && std::isalpha(static_cast<unsigned char>(text[unit_end])))
      ++unit_end;
    if (unit_end > next && !value_text.empty() && text.find('=', next) >= unit_end &&
        std::isdigit(static_cast<unsigned char>(value_text.back()))) {
      value_text += text.substr(next, unit_end - next);
      at = unit_end;
    }
    const std::string name = Lower(part.substr(0, eq));
    const Field* field = nullptr;
    for (const Field& f : fields)
      if (f.name == name) field = &f;
    if (field == nullptr) {
      std::string names;
      for (const Field& f : fields) names += (names.empty() ? "" : ", ") + f.name;
      *error = "no field '" + name + "'; the fields are " + names;
      return false;
    }
    int32_t value = 0;
    if (field->name == "target" && Lower(value_text) == "none") {
      value = 0;
    } else {
      ItemInfo info = field->info;
      info.caption = field->name.c_str();
      const ParsedValue parsed = ParseValue(info, value_text);
      if (!parsed.ok || parsed.value < 0 || parsed.value >= field->info.count) {
        *error = field->name + ": " +
                 (parsed.ok ? "index " + Number(parsed.value) + " is out of range 0.." +
                                  Number(field->info.count - 1)
                            : parsed.error);
        return false;
      }
      value = parsed.value;
    }
    pairs->push_back(field->key);
    pairs->push_back(static_cast<uint32_t>(value));
  }
  if (pairs->empty()) {
    *error = "no field given (name=value ...)";
    return false;
  }
  pairs->push_back(kSubItemEnd);
  return true;
}

}  // namespace itemtool
