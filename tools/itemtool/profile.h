// Profiles: every setting's value in a file that import sets again. A value
// is written in the form set takes, with the explicit "index:N" where an
// index is meant (a bare number in older profiles is an index too).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "item_view.h"
#include "value_parse.h"

namespace itemtool {

// "index:22": the index as a profile writes it.
std::string IndexText(int32_t index);

// A profile's value for the item: a JSON integer or "index:N" is the index;
// any other text is a value as set takes it ("1.25 V", "Auto", "on").
ParsedValue ParseProfileValue(const ItemInfo& info, const nlohmann::json& value);

// The fields of a structured value as set takes them:
// "offset=-50 mV target=1.200 V mode=1" ("target=none" for no target).
std::string FieldsText(const std::vector<Field>& fields);

// An entry's "id": a text in hex ("0x10080003", "10080003") or a number.
bool ProfileItemId(const nlohmann::json& id, uint32_t* out);

}  // namespace itemtool
