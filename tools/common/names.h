// Names a person may have mistyped: the nearest of the known names, for a
// "did you mean" hint.
#pragma once

#include <string>
#include <vector>

namespace vexasim {

// Edits (insertions, deletions, substitutions) that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b);

// The known name nearest to `name` (ignoring case) when it is a slip of at
// most `maxEdits` edits (default: a third of the name's length, at least 1,
// at most 3), else "".
std::string NearestName(const std::string& name, const std::vector<std::string>& known,
                        size_t maxEdits = 0);

}  // namespace vexasim
