// Finding an item by id or caption, as a person types it.
#pragma once

#include <string>
#include <vector>

#include "vexa/itmhost.h"

namespace itemtool {

// Finds an item in `items` by its exact caption, else by id (hexadecimal,
// with or without 0x), else by caption ignoring case.
//
// A caption several items carry (a setting and the sensor of the same name)
// picks the one item that is not a sensor and says in `note` which was
// picked and which others carry it; when there is no single such item the
// key is ambiguous and the message lists the ids. A key that is a slip of one caption, or the start
// of one, gets a "did you mean". Returns the index in `items`, or -1 with a message in `error`.
long FindItem(const std::vector<ItemInfo>& items, const std::string& key, std::string* error,
              std::string* note = nullptr);

}  // namespace itemtool
