/*
 * Builds the JSON object for one item from its descriptor and the result of its read. KindOf is
 * asked once and its answer decides which optional keys appear: option captions, sensor limits,
 * the physical value or the ratio. The status gates what interprets the value, so a failed read
 * still shows its raw value but a null display. Buffer words and the fields decoded from them come
 * last and depend on the buffer alone, not on the status.
 */
#include "item_json.h"

#include "sensors.h"
#include "text.h"
#include "units.h"
#include "value_format.h"

namespace itemtool {

nlohmann::json ItemJson(const ItemReading& reading) {
  const ItemInfo& info = reading.info;
  const Kind kind = KindOf(info);
  nlohmann::json j;
  j["id"] = "0x" + ItemIdText(info.id);
  j["group"] = ItemGroup(info.id);
  // A null char pointer cannot become a JSON string, so a missing caption is turned into JSON null
  // explicitly.
  j["caption"] = info.caption != nullptr ? nlohmann::json(info.caption) : nlohmann::json(nullptr);
  j["kind"] = KindName(kind);
  j["flags"] = Hex(info.flags, 8);
  // Written only when true, so a reader must take a missing key as false.
  if (ReadOnlySetting(info.id)) j["read_only"] = true;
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
    // An option without a caption still adds a null, which keeps each array position equal to the
    // option's index.
    for (int32_t i = 0; i < info.count; ++i) {
      const char* caption = OptionCaption(info, i);
      options.push_back(caption != nullptr ? nlohmann::json(caption) : nlohmann::json(nullptr));
    }
    j["options"] = options;
  }
  const Unit* unit = UnitOf(info);
  if (kind == Kind::kSensor) {
    j["low_limit"] = LimitsOf(info).low;
    j["high_limit"] = LimitsOf(info).high;
    // The limits are in the item's base unit, the one "physical" names.
    if (unit != nullptr) j["limit_unit"] = unit->base;
  }
  if (StatusOk(reading.status) && unit != nullptr &&
      (kind == Kind::kRange || kind == Kind::kSensor)) {
    // A sensor's value is already the quantity; a range value is an index. With minimum 800 and
    // step 5, index 80 gives 800 + 80 * 5 = 1200.
    const int64_t physical =
        kind == Kind::kSensor ? reading.value : PhysicalOf(info, reading.value);
    j["physical"] = {{"value", physical}, {"unit", unit->base}};
    // The same in SI units, as sensors -j gives numbers.
    if (const auto si = InSiUnits(*unit, physical))
      j["quantity"] = {{"value", si->value}, {"unit", si->unit}};
  }
  // A ratio as the multiplier and the clock it gives at the base clock the
  // run read (null when it could not be read).
  if (StatusOk(reading.status) && kind == Kind::kRange && IsRatio(info)) {
    // Multiplier 44 at a base clock of 100000 kHz gives 4400000 kHz.
    const int64_t multiplier = PhysicalOf(info, reading.value);
    j["ratio"] = {
        {"multiplier", multiplier},
        {"frequency", BaseClockKhz() > 0
                          ? nlohmann::json{{"value", multiplier * BaseClockKhz()}, {"unit", "kHz"}}
                          : nlohmann::json(nullptr)}};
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
      // A field without a unit gets no "physical" key. With minimum -500 and step 5, index 90
      // gives -500 + 450 = -50.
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
