#include "access_log.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace vexasim {

namespace {

// The storage of the last log given back, for the next board's log: a test
// that builds a board per case (a fault matrix) would otherwise grow a new
// log of hundreds of thousands of entries each time, copying it at every
// doubling (under ASan by a slow byte loop) onto fresh pages. Exchanged
// atomically: the Windows tool chain has no std::mutex.
std::atomic<std::vector<Access>*>& Spare() {
  static auto* spare = new std::atomic<std::vector<Access>*>(nullptr);  // outlives static boards
  return *spare;
}

}  // namespace

AccessLog::AccessLog() {
  if (std::vector<Access>* kept = Spare().exchange(nullptr)) {
    entries_.swap(*kept);
    delete kept;
  }
}

AccessLog::~AccessLog() {
  entries_.clear();
  delete Spare().exchange(new std::vector<Access>(std::move(entries_)));
}

const char* AccessKindName(AccessKind kind) {
  switch (kind) {
    case AccessKind::kPortRead:
      return "in";
    case AccessKind::kPortWrite:
      return "out";
    case AccessKind::kSmi:
      return "smi";
    case AccessKind::kMsrRead:
      return "rdmsr";
    case AccessKind::kMsrWrite:
      return "wrmsr";
    case AccessKind::kCpuid:
      return "cpuid";
    case AccessKind::kMap:
      return "map";
    case AccessKind::kMapFailed:
      return "map-failed";
    case AccessKind::kUnmap:
      return "unmap";
    case AccessKind::kAlloc:
      return "alloc";
    case AccessKind::kAllocFailed:
      return "alloc-failed";
    case AccessKind::kFree:
      return "free";
    case AccessKind::kStepCallback:
      return "step";
    case AccessKind::kSleep:
      return "sleep";
    case AccessKind::kFirmwareTable:
      return "fwtable";
    case AccessKind::kDecoded:
      return "decoded";
  }
  return "?";
}

std::string Describe(const Access& a) {
  char text[160];
  if (a.kind == AccessKind::kDecoded) {
    std::snprintf(text, sizeof text, "%8llu ms %-12s op %u %#llx [%#llx] = %#llx (%u)%s",
                  static_cast<unsigned long long>(a.time_ms), a.device ? a.device : "?", a.op,
                  static_cast<unsigned long long>(a.address),
                  static_cast<unsigned long long>(a.extra),
                  static_cast<unsigned long long>(a.value), a.size, a.lock_held ? " locked" : "");
    return text;
  }
  std::snprintf(text, sizeof text, "%8llu ms %-12s %#llx = %#llx (%u)",
                static_cast<unsigned long long>(a.time_ms), AccessKindName(a.kind),
                static_cast<unsigned long long>(a.address),
                static_cast<unsigned long long>(a.value), a.size);
  return text;
}

std::vector<Access> AccessLog::Of(AccessKind kind) const {
  std::vector<Access> out;
  for (const auto& e : entries_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

std::vector<Access> AccessLog::Decoded(const char* device) const {
  std::vector<Access> out;
  for (const auto& e : entries_)
    if (e.kind == AccessKind::kDecoded && e.device && std::strcmp(e.device, device) == 0)
      out.push_back(e);
  return out;
}

std::vector<Access> AccessLog::Of(AccessKind kind, uint64_t address) const {
  std::vector<Access> out;
  for (const auto& e : entries_)
    if (e.kind == kind && e.address == address) out.push_back(e);
  return out;
}

}  // namespace vexasim
