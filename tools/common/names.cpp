/*
 * Picks the closest entry of a list by edit distance, comparing lowercased copies but returning
 * the entry as the list spells it.
 */
#include "common/names.h"

#include <algorithm>
#include <cctype>

namespace vexasim {

namespace {
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the single array has already overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string NearestName(const std::string& name, const std::vector<std::string>& known,
                        size_t maxEdits) {
  if (maxEdits == 0) maxEdits = std::clamp<size_t>(name.size() / 3, 1, 3);
  const std::string lower = Lower(name);
  std::string best;
  // One past the limit, so exactly maxEdits still passes; the strict comparison keeps the first of
  // equally near names.
  size_t bestDistance = maxEdits + 1;
  for (const std::string& k : known) {
    const size_t d = EditDistance(lower, Lower(k));
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  return best;
}

}  // namespace vexasim
