// TraceFormat with a fuzzed format and arguments: the text stays inside the
// 128-byte buffer, ends in NUL, and every argument the format takes is one
// 32-bit word except the text pointer of %s.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hwaccess/trace.h"

namespace {

constexpr int kArguments = 12;

// What each conversion of `format` takes from the argument list, in the
// formatter's own grammar: '%', zeros, digits, then the conversion.
std::vector<char> Conversions(const char* format) {
  std::vector<char> taken;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '\0') break;
    if (std::strchr("duxXcs", *p) != nullptr) taken.push_back(*p);
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Layout: argument words, then the texts for %s, then the format.
  if (size < 4 * kArguments) return 0;
  uint32_t words[kArguments];
  std::memcpy(words, data, sizeof words);
  data += sizeof words;
  size -= sizeof words;
  const std::string rest(reinterpret_cast<const char*>(data), size);
  const size_t split = rest.find('\xFF');
  const std::string texts = split == std::string::npos ? std::string() : rest.substr(0, split);
  const std::string format = split == std::string::npos ? rest : rest.substr(split + 1);

  const std::vector<char> taken = Conversions(format.c_str());
  if (taken.size() > kArguments) return 0;
  // Each argument slot holds a word or, for %s, a text (or a null pointer).
  uintptr_t slots[kArguments] = {};
  size_t text_at = 0;
  for (size_t i = 0; i < taken.size(); ++i) {
    if (taken[i] == 's') {
      if (words[i] == 0) continue;
      slots[i] = reinterpret_cast<uintptr_t>(texts.c_str() +
                                             (text_at < texts.size() ? text_at : texts.size()));
      text_at += words[i] % 64;
    } else {
      slots[i] = words[i];
    }
  }
  const char* out =
      vexa::TraceFormat(format.c_str(), slots[0], slots[1], slots[2], slots[3], slots[4], slots[5],
                        slots[6], slots[7], slots[8], slots[9], slots[10], slots[11]);
  if (std::strlen(out) >= vexa::kTraceBufferSize) __builtin_trap();
  return 0;
}
