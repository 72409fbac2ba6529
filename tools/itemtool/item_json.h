// An item as a script reads it: one JSON object with the descriptor words,
// the value, what it stands for, its unit and the fields of a structured
// value.
#pragma once

#include <nlohmann/json.hpp>

#include "item_view.h"

namespace itemtool {

nlohmann::json ItemJson(const ItemReading& reading);

}  // namespace itemtool
