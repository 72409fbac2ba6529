#include "item_lookup.h"

#include <cctype>
#include <cstdlib>

#include "common/names.h"
#include "item_view.h"
#include "text.h"

namespace itemtool {

namespace {

// " (did you mean 'Fast Boot'?)" for a caption one slip away, else "".
std::string DidYouMean(const std::vector<ItemInfo>& items, const std::string& key) {
  std::vector<std::string> captions;
  for (const ItemInfo& info : items)
    if (info.caption != nullptr) captions.push_back(info.caption);
  const std::string nearest = vexasim::NearestName(key, captions);
  return nearest.empty() ? "" : " (did you mean '" + nearest + "'?)";
}

}  // namespace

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

}  // namespace itemtool
