#include "item_view.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/names.h"

namespace itemtool {

namespace {

struct GroupRow {
  uint32_t group;
  const char* name;
};
constexpr GroupRow kGroups[] = {
    {0x00, "framework information"},
    {0x03, "processor and memory"},
    {0x04, "fans"},
    {0x06, "hardware monitor"},
    {0x09, "overclocking profile"},
    {0x0B, "power management"},
    {0x0E, "voltage regulator"},
    {0x10, "boot"},
    {0x11, "watchdog"},
    {0x13, "RGB LED"},
};

// Unit codes and sensor categories the tool can name. Frequencies of the
// numeric category count kHz; unit code 0xFE counts 10 uV.
const Unit kKilohertz{"kHz", "MHz", 3, 2, {{"khz", 0}, {"mhz", 3}}};
const Unit kTenMicrovolts{"10 uV", "V", 5, 2, {{"v", 5}, {"mv", 2}, {"uv", -1}, {"\xC2\xB5v", -1}}};
const Unit kTenthCelsius{
    "0.1 \xC2\xB0"
    "C",
    "\xC2\xB0"
    "C",
    1,
    1,
    {{"\xC2\xB0"
      "c",
      1},
     {"c", 1}}};
const Unit kRpm{"rpm", "rpm", 0, 0, {{"rpm", 0}, {"r/min", 0}}};
const Unit kMillivolts{"mV", "mV", 0, 0, {{"mv", 0}, {"v", 3}}};

// Board items whose range words carry no unit code: the unit the board
// documents for them (the VR controller's rails and the memory PMICs).
const Unit kMillivoltsInVolts{"mV", "V", 3, 3, {{"v", 3}, {"mv", 0}}};
const Unit kPlainKilohertz{"kHz", "kHz", 0, 0, {{"khz", 0}, {"mhz", 3}}};
const Unit kMilliamperes{"mA", "mA", 0, 0, {{"ma", 0}, {"a", 3}}};
struct ItemUnit {
  uint32_t id;
  const Unit* unit;
};
const ItemUnit kItemUnits[] = {
    {0x03020027, &kMillivoltsInVolts},  // Actual VRM Core Voltage
    {0x03020061, &kMillivoltsInVolts},  // CPU Graphics Voltage
    {0x030E0010, &kMillivoltsInVolts},  // SPD HUB VLDO (1.8V)
    {0x030E0014, &kMillivoltsInVolts},  // SPD HUB VDDIO (1.0V)
    {0x030E0016, &kMillivoltsInVolts},  // DRAM VDD Voltage
    {0x030E0017, &kMillivoltsInVolts},  // DRAM VDDQ Voltage
    {0x030E0018, &kMillivoltsInVolts},  // DRAM VPP Voltage
    {0x030E0020, &kPlainKilohertz},     // DRAM VDD Switching Frequency
    {0x030E0021, &kPlainKilohertz},     // DRAM VDDQ Switching Frequency
    {0x030E0023, &kPlainKilohertz},     // DRAM VPP Switching Frequency
    {0x030E0025, &kMilliamperes},       // DRAM Current Capability
};

constexpr uint32_t kUnitKilohertz = 0xFF;
constexpr uint32_t kUnitTenMicrovolts = 0xFE;
constexpr uint32_t kCategoryNumeric = 0x01;
constexpr uint32_t kCategoryOptions = 0x08;
constexpr uint32_t kGroupMonitor = 0x06;

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Hex(uint32_t value, int digits = 0) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*" PRIX32, digits, value);
  return text;
}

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

// Characters on the terminal, counting a UTF-8 sequence once.
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++width;
  return width;
}

std::string Pad(const std::string& text, size_t width) {
  const size_t have = DisplayWidth(text);
  return have >= width ? text + " " : text + std::string(width - have, ' ');
}

const char* OptionCaption(const ItemInfo& info, int32_t index) {
  if (info.options == nullptr || index < 0 || index >= info.count) return nullptr;
  return info.options[index];
}

std::string Number(int64_t v) {
  return std::to_string(v);
}

// The offered options: "0 Auto, 1 Manual, 3 Profile".
std::string OptionList(const ItemInfo& info) {
  std::string text;
  for (int32_t i = 0; i < info.count; ++i) {
    const char* caption = OptionCaption(info, i);
    if (caption == nullptr) continue;
    if (!text.empty()) text += ", ";
    text += Number(i) + " " + caption;
  }
  if (text.empty()) text = Number(info.count) + " options without captions";
  return text;
}

// A range quantity with whatever the tool knows of its unit.
std::string FormatPhysical(const ItemInfo& info, int64_t physical) {
  if (const Unit* unit = UnitOf(info)) return FormatQuantity(*unit, physical);
  return Number(physical);
}

bool PlainIndex(const ItemInfo& info) {
  return UnitCode(info) == 0 && (info.step == 0 || (RangeMinimum(info) == 0 && info.step == 1));
}

std::string UnitCodeNote(const ItemInfo& info) {
  if (UnitOf(info) != nullptr || UnitCode(info) == 0) return "";
  return "unit code " + Hex(UnitCode(info), 2);
}

// --- processor items: ratios, internal voltages, package power ---

constexpr uint32_t kGroupProcessor = 0x03;
constexpr uint32_t kCategoryInternalVoltage = 0x0D;
constexpr uint32_t kSubItemEnd = 0xFFFFFFFF;
constexpr size_t kSubItemWords = 7;

const Unit kWatts{"W", "W", 0, 0, {{"w", 0}}};
const Unit kTenthWatts{"0.1 W", "W", 1, 1, {{"w", 1}}};

int64_t base_clock_khz = 0;

bool CaptionEndsWith(const ItemInfo& info, const char* tail) {
  if (info.caption == nullptr) return false;
  const std::string caption = info.caption, end = tail;
  return caption.size() >= end.size() &&
         caption.compare(caption.size() - end.size(), end.size(), end) == 0;
}

// Package power items say their unit in the caption; the measured power
// (unit code 0xFF) is the reading itself, in tenths of a watt.
bool IsPowerReading(const ItemInfo& info) {
  return CaptionEndsWith(info, "[W]") && UnitCode(info) == kUnitKilohertz;
}

const Unit* ProcessorUnitOf(const ItemInfo& info) {
  if (IsPowerReading(info)) return &kTenthWatts;
  if (CaptionEndsWith(info, "[W]")) return &kWatts;
  // Internal voltage fields count millivolts.
  if (ItemGroup(info.id) == kGroupProcessor && ItemCategory(info.id) == kCategoryInternalVoltage &&
      info.caption != nullptr &&
      (std::string(info.caption) == "offset" || std::string(info.caption) == "target"))
    return &kMillivolts;
  return nullptr;
}

// "58x (5800.00 MHz)": the multiplier and, with the base clock known, the
// clock it gives.
std::string RatioText(const ItemInfo& info, int32_t value) {
  const int64_t ratio = PhysicalOf(info, value);
  std::string text = Number(ratio) + "x";
  std::string notes = "index " + Number(value);
  if (base_clock_khz > 0) notes = FormatQuantity(kKilohertz, ratio * base_clock_khz) + ", " + notes;
  if (value < 0 || value >= info.count) notes += ", out of range";
  return text + " (" + notes + ")";
}

const char* FieldName(uint32_t key) {
  switch (key) {
    case 0:
      return "offset";
    case 1:
      return "target";
    case 2:
      return "mode";
    default:
      return nullptr;
  }
}

}  // namespace

void SetBaseClockKhz(int64_t khz) {
  base_clock_khz = khz;
}

bool IsRatio(const ItemInfo& info) {
  return ItemGroup(info.id) == kGroupProcessor && UnitCode(info) == 0 && info.step == 1 &&
         info.caption != nullptr && std::string(info.caption).find("Ratio") != std::string::npos;
}

std::vector<Field> FieldsOf(const ItemReading& reading) {
  std::vector<Field> fields;
  const std::vector<uint32_t>& w = reading.buffer;
  size_t at = 0;
  while (at + kSubItemWords <= w.size() && w[at] != kSubItemEnd) {
    Field f;
    f.key = w[at];
    const char* name = FieldName(f.key);
    f.name = name != nullptr ? name : "key " + Number(f.key);
    f.value = static_cast<int32_t>(w[at + 1]);
    f.info = ItemInfo{reading.info.id,
                      nullptr,
                      w[at + 2],
                      static_cast<int32_t>(w[at + 3]),
                      w[at + 4],
                      static_cast<int32_t>(w[at + 5]),
                      static_cast<int32_t>(w[at + 6]),
                      nullptr,
                      0,
                      0};
    fields.push_back(f);
    at += kSubItemWords;
  }
  // Only a list that ends where it should is a structured value.
  if (at >= w.size() || w[at] != kSubItemEnd) fields.clear();
  for (Field& f : fields) f.info.caption = f.name.c_str();
  return fields;
}

std::string FormatField(const Field& field, int32_t value) {
  ItemInfo info = field.info;
  info.caption = field.name.c_str();
  const Unit* unit = UnitOf(info);
  if (field.name == "target" && value == 0) return "target none (index 0)";
  if (unit == nullptr) return field.name + " " + Number(PhysicalOf(info, value));
  std::string text = field.name + " " + FormatQuantity(*unit, PhysicalOf(info, value)) +
                     " (index " + Number(value) +
                     (value < 0 || value >= info.count ? ", out of range" : "") + ")";
  return text;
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

const char* GroupName(uint32_t group) {
  for (const auto& row : kGroups)
    if (row.group == group) return row.name;
  return "";
}

bool StatusOk(int32_t status) {
  return status == kStatusDone || status == kStatusDoneDefault;
}

std::string StatusText(int32_t status) {
  switch (status) {
    case kStatusDone:
      return "done";
    case kStatusDoneDefault:
      return "done (default)";
    case kStatusFailed:
      return "failed";
    case kStatusNotSupported:
      return "not supported";
    case kStatusBufferTooSmall:
      return "buffer too small";
    case kStatusPending:
      return "not completed";
    default:
      return "status " + Hex(static_cast<uint32_t>(status));
  }
}

int32_t RangeMinimum(const ItemInfo& info) {
  const uint32_t low = info.minimum & 0x00FFFFFFu;
  return (low & 0x00800000u) ? static_cast<int32_t>(low | 0xFF000000u) : static_cast<int32_t>(low);
}

uint32_t UnitCode(const ItemInfo& info) {
  return info.minimum >> 24;
}

Kind KindOf(const ItemInfo& info) {
  const uint32_t category = ItemCategory(info.id);
  if (IsPowerReading(info)) return Kind::kSensor;
  if (category == kCategoryOptions || info.options != nullptr) return Kind::kOptions;
  if (ItemGroup(info.id) == kGroupMonitor &&
      (category == kCategoryVoltage || category == kCategoryTemperature ||
       category == kCategoryFanSpeed))
    return Kind::kSensor;
  if (info.minimum == 0 && info.step == 0 && info.count == 0) return Kind::kRaw;
  if (RangeMinimum(info) == 0 && info.step == 1 && info.count == 2) return Kind::kTwoState;
  return Kind::kRange;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kRaw:
      return "raw";
    case Kind::kRange:
      return "range";
    case Kind::kTwoState:
      return "two-state";
    case Kind::kOptions:
      return "options";
    case Kind::kSensor:
      return "sensor";
  }
  return "raw";
}

const Unit* UnitOf(const ItemInfo& info) {
  const uint32_t category = ItemCategory(info.id);
  if (const Unit* unit = ProcessorUnitOf(info)) return unit;
  if (KindOf(info) == Kind::kSensor) {
    if (category == kCategoryTemperature) return &kTenthCelsius;
    if (category == kCategoryFanSpeed) return &kRpm;
    return &kMillivolts;
  }
  if (UnitCode(info) == kUnitKilohertz && category == kCategoryNumeric) return &kKilohertz;
  if (UnitCode(info) == kUnitTenMicrovolts) return &kTenMicrovolts;
  if (UnitCode(info) == 0)
    for (const ItemUnit& row : kItemUnits)
      if (row.id == info.id) return row.unit;
  return nullptr;
}

int64_t PhysicalOf(const ItemInfo& info, int32_t index) {
  // A count without a step is a list of choices without captions: the
  // index is all there is.
  if (info.step == 0) return index;
  return static_cast<int64_t>(RangeMinimum(info)) + static_cast<int64_t>(index) * info.step;
}

std::string FormatQuantity(const Unit& unit, int64_t raw) {
  const bool negative = raw < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  uint64_t scale = 1;
  for (int i = 0; i < unit.shift; ++i) scale *= 10;
  std::string fraction = std::to_string(magnitude % scale + scale).substr(1);
  if (unit.shift == 0) fraction.clear();
  while (static_cast<int>(fraction.size()) > unit.decimals && fraction.back() == '0')
    fraction.pop_back();
  while (static_cast<int>(fraction.size()) < unit.decimals) fraction += '0';
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / scale);
  if (!fraction.empty()) text += "." + fraction;
  return text + " " + unit.display;
}

std::string FormatValue(const ItemInfo& info, int32_t value) {
  switch (KindOf(info)) {
    case Kind::kRaw:
      if (value >= 0 && value < 10) return Number(value);
      return Number(value) + " (" + Hex(static_cast<uint32_t>(value)) + ")";
    case Kind::kTwoState:
      if (value == 0) return "off";
      if (value == 1) return "on";
      return Number(value) + " (neither 0 nor 1)";
    case Kind::kOptions: {
      if (value < 0 || value >= info.count) return Number(value) + " (not an option)";
      const char* caption = OptionCaption(info, value);
      return caption != nullptr ? caption : Number(value) + " (no caption)";
    }
    case Kind::kSensor:
      return FormatQuantity(*UnitOf(info), value);
    case Kind::kRange:
      break;
  }
  if (IsRatio(info)) return RatioText(info, value);
  std::string notes;
  if (!PlainIndex(info)) notes = "index " + Number(value);
  if (value < 0 || value >= info.count)
    notes += std::string(notes.empty() ? "" : ", ") + "out of range";
  const std::string code = UnitCodeNote(info);
  if (!code.empty()) notes += std::string(notes.empty() ? "" : ", ") + code;
  const std::string text = FormatPhysical(info, PhysicalOf(info, value));
  return notes.empty() ? text : text + " (" + notes + ")";
}

std::string FormatRange(const ItemInfo& info) {
  switch (KindOf(info)) {
    case Kind::kRaw:
      return "";
    case Kind::kTwoState:
      return "off, on; default " + FormatValue(info, info.defaultValue);
    case Kind::kOptions:
      return OptionList(info) + "; default " + FormatValue(info, info.defaultValue);
    case Kind::kSensor: {
      if (info.count <= 0) return "";
      const Unit& unit = *UnitOf(info);
      return "limit " + FormatQuantity(unit, RangeMinimum(info)) + " .. " +
             FormatQuantity(unit, PhysicalOf(info, info.count - 1)) + ", default " +
             FormatQuantity(unit, info.defaultValue);
    }
    case Kind::kRange:
      break;
  }
  if (info.count <= 0) return "empty range";
  std::string text = FormatPhysical(info, PhysicalOf(info, 0)) + " .. " +
                     FormatPhysical(info, PhysicalOf(info, info.count - 1));
  if (!PlainIndex(info)) {
    const Unit* unit = UnitOf(info);
    text += ", step " + (unit ? FormatQuantity(*unit, info.step) : Number(info.step));
    text += " (index 0.." + Number(info.count - 1) + ")";
  }
  const std::string code = UnitCodeNote(info);
  if (!code.empty()) text += " [" + code + "]";
  return text + "; default " + FormatValue(info, info.defaultValue);
}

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
    if (!is_integer) return fail("'" + text + "' is not an option; options: " + OptionList(info));
    if (number < 0 || number >= info.count ||
        OptionCaption(info, static_cast<int32_t>(number)) == nullptr)
      return fail("option index " + Number(number) +
                  " is not offered; options: " + OptionList(info));
    return take(number);
  }

  if (kind == Kind::kTwoState) {
    static const char* const kOff[] = {"off", "disabled", "false", "no"};
    static const char* const kOn[] = {"on", "enabled", "true", "yes"};
    for (const char* word : kOff)
      if (Lower(text) == word) return take(0);
    for (const char* word : kOn)
      if (Lower(text) == word) return take(1);
    if (is_integer && (number == 0 || number == 1)) return take(number);
    return fail("'" + text + "' is neither on (1) nor off (0)");
  }

  if (kind == Kind::kRaw) {
    if (!is_integer || number < INT32_MIN || number > INT32_MAX)
      return fail("'" + text + "' is not a 32-bit number");
    return take(number);
  }

  // Range and sensor items: an index or reading as a bare number, or a
  // physical quantity with its unit.
  const Unit* unit = UnitOf(info);
  int64_t physical = 0;
  bool have_physical = false;
  if (!is_integer) {
    std::string mantissa, suffix;
    if (!SplitQuantity(text, &mantissa, &suffix))
      return fail("'" + text + "' is neither an index nor a value with a unit");
    if (unit == nullptr) return fail("this item has no unit the tool knows; give an index");
    const UnitSuffix* match = nullptr;
    for (const auto& input : unit->inputs)
      if (suffix == input.suffix) match = &input;
    if (match == nullptr)
      return fail("unknown unit '" + suffix + "' (the item's unit is " + unit->display + ")");
    if (!ParseScaled(mantissa, match->exponent, &physical))
      return fail("'" + text + "' is finer than one " + unit->base);
    have_physical = true;
  }

  if (kind == Kind::kSensor) {
    const int64_t reading = have_physical ? physical : number;
    if (info.count > 0 &&
        (reading < RangeMinimum(info) || reading > PhysicalOf(info, info.count - 1)))
      return fail(FormatQuantity(*unit, reading) + " is outside the " + FormatRange(info));
    if (reading < INT32_MIN || reading > INT32_MAX) return fail("'" + text + "' is too large");
    return take(reading);
  }

  const std::string range = " (range " + FormatRange(info) + ")";
  if (have_physical) {
    const int64_t first = PhysicalOf(info, 0), last = PhysicalOf(info, info.count - 1);
    if (info.count <= 0 || physical < std::min(first, last) || physical > std::max(first, last))
      return fail(FormatQuantity(*unit, physical) + " is out of range" + range);
    const int64_t offset = physical - first;
    if (info.step == 0 || offset % info.step != 0)
      return fail(FormatQuantity(*unit, physical) + " is not a step of the range" + range);
    return take(offset / info.step);
  }
  if (number < 0 || number >= info.count)
    return fail("index " + Number(number) + " is out of range 0.." + Number(info.count - 1) +
                range);
  return take(number);
}

// " (did you mean 'Fast Boot'?)" for a caption one slip away, else "".
static std::string DidYouMean(const std::vector<ItemInfo>& items, const std::string& key) {
  std::vector<std::string> captions;
  for (const ItemInfo& info : items)
    if (info.caption != nullptr) captions.push_back(info.caption);
  const std::string nearest = vexasim::NearestName(key, captions);
  return nearest.empty() ? "" : " (did you mean '" + nearest + "'?)";
}

long FindItem(const std::vector<ItemInfo>& items, const std::string& raw_key, std::string* error) {
  const std::string key = Trim(raw_key);
  std::string digits = key;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  bool hex = !digits.empty() && digits.size() <= 8;
  for (char c : digits) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].caption != nullptr && key == items[i].caption) return static_cast<long>(i);
  if (hex) {
    const uint32_t id = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id) return static_cast<long>(i);
  }
  long found = -1;
  int matches = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].caption != nullptr && Lower(key) == Lower(items[i].caption)) {
      found = static_cast<long>(i);
      ++matches;
    }
  }
  if (matches == 1) return found;
  if (error != nullptr) {
    if (matches > 1)
      *error = "'" + key + "' names " + Number(matches) + " items; give the id";
    else if (hex)
      *error = "no registered item has the id " +
               ItemIdText(static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16))) +
               " or the caption '" + key + "'";
    else
      *error = "no registered item has the caption '" + key + "'" + DidYouMean(items, key);
  }
  return -1;
}

std::string ItemIdText(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32, id);
  return text;
}

std::string CaptionText(const ItemInfo& info) {
  return info.caption != nullptr ? info.caption : "(group header)";
}

std::string FormatBuffer(const std::vector<uint32_t>& words) {
  std::string text;
  for (uint32_t word : words) text += (text.empty() ? "" : " ") + ItemIdText(word);
  return text;
}

std::string FormatItemLine(const ItemReading& reading) {
  const ItemInfo& info = reading.info;
  std::string value = StatusOk(reading.status) ? FormatValue(info, reading.value)
                                               : "(" + StatusText(reading.status) + ")";
  const std::vector<Field> fields = FieldsOf(reading);
  if (!fields.empty()) {
    value.clear();
    for (const Field& f : fields) value += (value.empty() ? "" : ", ") + FormatField(f, f.value);
  } else if (!reading.buffer.empty()) {
    value += " +" + Number(4 * reading.buffer.size()) + " bytes";
  }
  std::string line =
      "  " + ItemIdText(info.id) + "  " + Pad(CaptionText(info), 40) + Pad(value, 28);
  line += FormatRange(info);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

nlohmann::json ItemJson(const ItemReading& reading) {
  const ItemInfo& info = reading.info;
  const Kind kind = KindOf(info);
  nlohmann::json j;
  j["id"] = "0x" + ItemIdText(info.id);
  j["group"] = ItemGroup(info.id);
  j["caption"] = info.caption != nullptr ? nlohmann::json(info.caption) : nlohmann::json(nullptr);
  j["kind"] = KindName(kind);
  j["flags"] = Hex(info.flags, 8);
  j["status"] = reading.status;
  j["status_text"] = StatusText(reading.status);
  j["value"] = reading.value;
  j["display"] = StatusOk(reading.status) ? nlohmann::json(FormatValue(info, reading.value))
                                          : nlohmann::json(nullptr);
  j["default"] = info.defaultValue;
  j["minimum"] = RangeMinimum(info);
  j["unit_code"] = UnitCode(info);
  j["step"] = info.step;
  j["count"] = info.count;
  if (kind == Kind::kOptions) {
    nlohmann::json options = nlohmann::json::array();
    for (int32_t i = 0; i < info.count; ++i) {
      const char* caption = OptionCaption(info, i);
      options.push_back(caption != nullptr ? nlohmann::json(caption) : nlohmann::json(nullptr));
    }
    j["options"] = options;
  }
  if (kind == Kind::kSensor) {
    j["low_limit"] = info.lowLimit;
    j["high_limit"] = info.highLimit;
  }
  const Unit* unit = UnitOf(info);
  if (StatusOk(reading.status) && unit != nullptr &&
      (kind == Kind::kRange || kind == Kind::kSensor)) {
    const int64_t physical =
        kind == Kind::kSensor ? reading.value : PhysicalOf(info, reading.value);
    j["physical"] = {{"value", physical}, {"unit", unit->base}};
    // The same in SI units, as sensors -j gives numbers.
    struct SiUnit {
      const char* base;
      const char* unit;
      double factor;
    };
    static const SiUnit kSi[] = {{"kHz", "Hz", 1e3},
                                 {"10 uV", "V", 1e-5},
                                 {"mV", "V", 1e-3},
                                 {"rpm", "rpm", 1},
                                 {"0.1 \xC2\xB0"
                                  "C",
                                  "\xC2\xB0"
                                  "C",
                                  0.1}};
    for (const SiUnit& si : kSi)
      if (std::string(unit->base) == si.base)
        j["quantity"] = {{"value", static_cast<double>(physical) * si.factor}, {"unit", si.unit}};
  }
  if (!reading.buffer.empty()) j["buffer"] = reading.buffer;
  const std::vector<Field> fields = FieldsOf(reading);
  if (!fields.empty()) {
    nlohmann::json list = nlohmann::json::array();
    for (const Field& f : fields) {
      nlohmann::json field = {{"key", f.key},
                              {"name", f.name},
                              {"value", f.value},
                              {"display", FormatField(f, f.value)},
                              {"default", f.info.defaultValue},
                              {"minimum", RangeMinimum(f.info)},
                              {"step", f.info.step},
                              {"count", f.info.count}};
      // Target index 0 is no target, not the range's first voltage.
      const bool none = f.name == "target" && f.value == 0;
      if (const Unit* field_unit = UnitOf(f.info))
        field["physical"] = {{"value", none ? 0 : PhysicalOf(f.info, f.value)},
                             {"unit", field_unit->base}};
      list.push_back(field);
    }
    j["fields"] = list;
  }
  j["range"] = FormatRange(info);
  return j;
}

}  // namespace itemtool
