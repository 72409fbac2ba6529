// The tools' JSON documents use snake_case keys: lower-case letters, digits
// and underscores, starting with a letter.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexatest {

// Every key of `doc` (at any depth) that is not snake_case, with its path
// ("/groups/0/items/3/lowLimit").
inline std::vector<std::string> KeysNotSnakeCase(const nlohmann::json& doc,
                                                 const std::string& path = "") {
  std::vector<std::string> bad;
  auto snake = [](const std::string& key) {
    if (key.empty() || key[0] < 'a' || key[0] > 'z') return false;
    for (char c : key)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
  };
  if (doc.is_object()) {
    for (const auto& [key, value] : doc.items()) {
      if (!snake(key)) bad.push_back(path + "/" + key);
      for (const std::string& b : KeysNotSnakeCase(value, path + "/" + key)) bad.push_back(b);
    }
  } else if (doc.is_array()) {
    for (size_t i = 0; i < doc.size(); ++i)
      for (const std::string& b : KeysNotSnakeCase(doc[i], path + "/" + std::to_string(i)))
        bad.push_back(b);
  }
  return bad;
}

}  // namespace vexatest
