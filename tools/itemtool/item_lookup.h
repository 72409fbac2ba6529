// Finding an item by id or caption, as a person types it.
#pragma once

#include <string>
#include <vector>

#include "vexa/itmhost.h"

namespace itemtool {

// Finds an item in `items` by its exact caption, else by id (hexadecimal,
// with or without 0x), else by caption ignoring case when that names exactly
// one item.
// Returns the index in `items`, or -1 with a message in `error`.
long FindItem(const std::vector<ItemInfo>& items, const std::string& key, std::string* error);

}  // namespace itemtool
