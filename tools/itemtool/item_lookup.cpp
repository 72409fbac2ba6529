/*
 * Resolves what a person typed to an index in the item list. The key is tried as an exact caption,
 * then as a hexadecimal id, then as a caption ignoring case, and a later pass runs only when the
 * earlier ones found nothing. Several hits go to Pick, which prefers a lone setting over sensors.
 * A miss produces a message, with a suggestion from DidYouMean where there is one.
 */
#include "item_lookup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/names.h"
#include "item_view.h"
#include "text.h"

namespace itemtool {

namespace {

// " (did you mean 'Fast Boot'?)" for a caption one slip away or starting
// with the key, else "".
std::string DidYouMean(const std::vector<ItemInfo>& items, const std::string& key) {
  std::vector<std::string> captions, starting;
  for (const ItemInfo& info : items) {
    if (info.caption == nullptr) continue;
    captions.push_back(info.caption);
    // rfind from position 0 tests for a prefix only. A caption shared by a setting and a sensor is
    // listed once.
    if (Lower(info.caption).rfind(Lower(key), 0) == 0 &&
        std::find(starting.begin(), starting.end(), info.caption) == starting.end())
      starting.push_back(info.caption);
  }
  // The nearest name wins; prefixes are the fallback, and more than three are dropped as too
  // vague. The "' or '" separator relies on the outer quotes added in the return.
  std::string nearest = vexasim::NearestName(key, captions);
  if (nearest.empty() && !starting.empty() && starting.size() <= 3) {
    for (const auto& caption : starting) nearest += (nearest.empty() ? "" : "' or '") + caption;
  }
  return nearest.empty() ? "" : " (did you mean '" + nearest + "'?)";
}

std::string Named(const ItemInfo& info) {
  return ItemIdText(info.id) + " (" + (KindOf(info) == Kind::kSensor ? "a reading" : "a setting") +
         ")";
}

// Of several items with one caption: the one that is not a sensor, when
// exactly one is; -1 otherwise.
long Pick(const std::vector<ItemInfo>& items, const std::vector<long>& found) {
  // One setting and two sensors give the setting; two settings, or sensors alone, give -1.
  long pick = -1;
  for (long i : found) {
    if (KindOf(items[i]) == Kind::kSensor) continue;
    if (pick >= 0) return -1;
    pick = i;
  }
  return pick;
}

}  // namespace

long FindItem(const std::vector<ItemInfo>& items, const std::string& raw_key, std::string* error,
              std::string* note) {
  const std::string key = Trim(raw_key);
  std::string digits = key;
  // A bare "0x" is left whole, so its 'x' fails the digit test and the key counts as a caption
  // only.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  // Eight digits are the most a 32-bit id can hold, so strtoul's result fits the cast below.
  bool hex = !digits.empty() && digits.size() <= 8;
  for (char c : digits) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
  auto matching = [&](bool exact) {
    std::vector<long> found;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].caption != nullptr &&
          (exact ? key == items[i].caption : Lower(key) == Lower(items[i].caption)))
        found.push_back(static_cast<long>(i));
    return found;
  };
  std::vector<long> found = matching(true);
  // Leading zeros may be left out: "600A0" finds 0x000600A0. If ids repeat, the first item in the
  // list wins.
  if (found.empty() && hex) {
    const uint32_t id = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id) return static_cast<long>(i);
  }
  if (found.empty()) found = matching(false);
  if (found.size() == 1) return found[0];
  std::string ids;
  for (long i : found) ids += (ids.empty() ? "" : ", ") + Named(items[i]);
  if (found.size() > 1) {
    const long pick = Pick(items, found);
    if (pick >= 0) {
      // The note is written only when a choice was made, so the caller's string is otherwise left
      // as it was.
      if (note != nullptr)
        *note = "'" + key + "' names " + ids + "; picked " + ItemIdText(items[pick].id) +
                " (give the id for another)";
      return pick;
    }
    if (error != nullptr) *error = "'" + key + "' names " + ids + "; give the id";
    return -1;
  }
  if (error != nullptr) {
    if (hex)
      *error = "no registered item has the id " +
               ItemIdText(static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16))) +
               " or the caption '" + key + "'" + DidYouMean(items, key);
    else
      *error = "no registered item has the caption '" + key + "'" + DidYouMean(items, key);
  }
  return -1;
}

}  // namespace itemtool
