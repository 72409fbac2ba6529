// Ordered record of every access the deliverables make to the simulated
// board, for tests to assert on and tools to show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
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
  // A transaction as a device model decoded it from the raw accesses (an
  // SMBus transaction, a Super I/O register access, a mailbox request):
  // `device` names the model, the other fields are the model's own.
  kDecoded,
};

const char* AccessKindName(AccessKind kind);

struct Access {
  AccessKind kind;
  uint64_t address;  // port, MSR index, physical address, CPUID leaf
  uint64_t value;    // value read or written, mapping length, ...
  uint32_t size;     // access width in bytes, or 0
  uint64_t time_ms;  // virtual time of the access
  // Whether the OS side held the ACPI global lock when the access was made.
  bool lock_held;
  // Decoded records only: the device model, its operation and one more
  // operand (register, command, completion code, ...).
  const char* device;
  uint32_t op;
  uint64_t extra;
};
// Plain data (fields left out of a braced initializer are zero), so a log of
// a driver's polling loop, hundreds of thousands of entries, grows by block
// copies.
static_assert(std::is_trivial_v<Access>);

std::string Describe(const Access& access);

class AccessLog {
 public:
  AccessLog();
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void Record(AccessKind kind, uint64_t address, uint64_t value, uint32_t size, uint64_t time_ms) {
    if (enabled_)
      entries_.push_back({kind, address, value, size, time_ms, LockHeld(), nullptr, 0, 0});
  }
  // A decoded transaction of device model `device` (a string literal).
  void RecordDecoded(const char* device, uint32_t op, uint64_t address, uint64_t extra,
                     uint64_t value, uint32_t size, uint64_t time_ms) {
    if (enabled_)
      entries_.push_back(
          {AccessKind::kDecoded, address, value, size, time_ms, LockHeld(), device, op, extra});
  }
  // The decoded records of one device model, in order.
  std::vector<Access> Decoded(const char* device) const;
  const std::vector<Access>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // Entries of one kind, optionally only those at one address.
  std::vector<Access> Of(AccessKind kind) const;
  std::vector<Access> Of(AccessKind kind, uint64_t address) const;
  size_t Count(AccessKind kind) const { return Of(kind).size(); }

  // Set by the global lock's model: tells whether the OS holds the lock.
  std::function<bool()> lock_probe;

 private:
  bool LockHeld() const { return lock_probe && lock_probe(); }

  bool enabled_ = true;
  std::vector<Access> entries_;
};

}  // namespace vexasim
