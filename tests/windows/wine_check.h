// A small check harness for the programs that run under Wine: each case is a
// function; a failed check prints where and what, and the program's exit code
// is the number of failed cases.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace wincheck {

struct Case {
  const char* name;
  void (*run)();
};

// A function-local static in an inline function gives one count for the whole program, however
// many sources include this header. Fail raises it and RunCases clears it, both through the
// returned reference.
inline int& CaseFailures() {
  static int failures = 0;
  return failures;
}

inline void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: %s\n", file, line, what.c_str());
  ++CaseFailures();
}

template <typename T>
std::string Show(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}
// Being no template, this overload wins for an exact uint32_t and leaves other types to the
// template: 255 held in a uint32_t prints as 0xFF, in an int as 255.
inline std::string Show(uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << value;
  return out.str();
}

// Returns failed cases, not failed checks: a case in which three checks fail adds one. The array
// is taken by reference so that N comes from its type.
template <size_t N>
int RunCases(const Case (&cases)[N]) {
  int failed = 0;
  for (const Case& c : cases) {
    CaseFailures() = 0;
    c.run();
    std::printf("[%s] %s\n", CaseFailures() == 0 ? "  OK  " : "FAILED", c.name);
    if (CaseFailures() != 0) ++failed;
  }
  std::printf("%d of %u cases failed\n", failed, static_cast<unsigned>(N));
  std::fflush(stdout);
  return failed;
}

}  // namespace wincheck

#define WCHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::wincheck::Fail(__FILE__, __LINE__, "expected " #cond))
// Binds each operand to a reference first, so an expression with side effects runs once although
// its value is both compared and printed. The case goes on after a mismatch, unlike after
// WREQUIRE.
#define WCHECK_EQ(actual, expected)                                                  \
  do {                                                                               \
    const auto& wcheck_a = (actual);                                                 \
    const auto& wcheck_e = (expected);                                               \
    if (!(wcheck_a == wcheck_e))                                                     \
      ::wincheck::Fail(__FILE__, __LINE__,                                           \
                       #actual " is " + ::wincheck::Show(wcheck_a) + ", expected " + \
                           ::wincheck::Show(wcheck_e));                              \
  } while (0)
// Ends the case when the check fails.
#define WREQUIRE(cond)                                         \
  do {                                                         \
    if (!(cond)) {                                             \
      ::wincheck::Fail(__FILE__, __LINE__, "required " #cond); \
      return;                                                  \
    }                                                          \
  } while (0)
