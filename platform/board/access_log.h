// Ordered record of every access the deliverables make to the simulated
// board, for tests to assert on and tools to show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexasim {

enum class AccessKind {
  kPortRead,
  kPortWrite,
  kSmi,  // a port write with loaded registers (SetPortValReg)
  kMsrRead,
  kMsrWrite,
  kCpuid,
  kMap,
  kMapFailed,
  kUnmap,
  kAlloc,
  kAllocFailed,
  kFree,
  kStepCallback,
  kSleep,
  kFirmwareTable,
};

const char* AccessKindName(AccessKind kind);

struct Access {
  AccessKind kind;
  uint64_t address;  // port, MSR index, physical address, CPUID leaf
  uint64_t value;    // value read or written, mapping length, ...
  uint32_t size;     // access width in bytes, or 0
  uint64_t time_ms;  // virtual time of the access
};

std::string Describe(const Access& access);

class AccessLog {
 public:
  void Record(AccessKind kind, uint64_t address, uint64_t value, uint32_t size, uint64_t time_ms) {
    if (enabled_) entries_.push_back({kind, address, value, size, time_ms});
  }
  const std::vector<Access>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // Entries of one kind, optionally only those at one address.
  std::vector<Access> Of(AccessKind kind) const;
  std::vector<Access> Of(AccessKind kind, uint64_t address) const;
  size_t Count(AccessKind kind) const { return Of(kind).size(); }

 private:
  bool enabled_ = true;
  std::vector<Access> entries_;
};

}  // namespace vexasim
