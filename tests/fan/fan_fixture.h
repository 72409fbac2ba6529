// The provider on the reference board, with the fan hardware at hand: the
// Super I/O chip, the chipset pads, the fan setup variables, the global lock
// and host buffers that end against an inaccessible page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "board_fixture.h"
#include "devices/global_lock.h"
#include "devices/pch_gpio.h"
#include "devices/smi_port.h"
#include "devices/superio.h"
#include "devices/variable_store.h"

namespace vexatest {

// `bytes` bytes placed so that the last one is followed by a page the
// process cannot touch: reading or writing one byte past them faults.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t bytes) : bytes_(bytes) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~GuardedBuffer() { munmap(base_, 2 * page_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return base_ + page_ - bytes_; }
  uint32_t size() const { return static_cast<uint32_t>(bytes_); }
  void PutWords(const std::vector<uint32_t>& words) {
    std::memcpy(data(), words.data(), std::min(bytes_, words.size() * 4));
  }
  uint32_t Word(size_t i) {
    uint32_t w = 0;
    std::memcpy(&w, data() + 4 * i, 4);
    return w;
  }

 private:
  size_t bytes_;
  size_t page_;
  uint8_t* base_;
};

class FanItems : public ProviderFixture {
 protected:
  vexasim::SuperIo& sio() { return *board().Find<vexasim::SuperIo>(); }
  vexasim::PchGpio& pads() { return *board().Find<vexasim::PchGpio>(); }
  vexasim::GlobalLock& lock() { return *board().Find<vexasim::GlobalLock>(); }
  void Poke(const std::string& variable, uint32_t offset, uint32_t value) {
    ASSERT_TRUE(board().Find<vexasim::VariableStore>()->WriteField(
        vexasim::VariableStore::Wide(variable), vexasim::kSetupGuid, offset, 1, value));
  }
  uint32_t Peek(const std::string& variable, uint32_t offset) {
    uint32_t value = 0;
    EXPECT_TRUE(board().Find<vexasim::VariableStore>()->ReadField(
        vexasim::VariableStore::Wide(variable), vexasim::kSetupGuid, offset, 1, &value));
    return value;
  }
  // Forgets the traces and the access record so far.
  void Fresh() {
    log().Clear();
    board().ClearDebug();
  }
  // Hardware-monitor register accesses (bank selects left out) as (op,
  // bank, reg, value).
  std::vector<std::tuple<uint32_t, uint64_t, uint64_t, uint64_t>> HwmTraffic() {
    std::vector<std::tuple<uint32_t, uint64_t, uint64_t, uint64_t>> out;
    for (const auto& a : log().Decoded("hwm"))
      if (a.op == vexasim::SuperIo::kRead || a.op == vexasim::SuperIo::kWrite)
        out.emplace_back(a.op, a.address, a.extra, a.value);
    return out;
  }
  // Whether the provider touched the global lock's FACS or any device.
  size_t Mappings() { return log().Count(vexasim::AccessKind::kMap); }
  // Every raised variable SMI was made while holding the lock.
  bool VariableCallsUnderLock() {
    for (const auto& a : log().Of(vexasim::AccessKind::kPortWrite, vexasim::SmiPort::kPort))
      if (!a.lock_held) return false;
    return true;
  }
  // No Super I/O sequence began inside another, and the chip is locked.
  void ExpectWholeSequences() {
    EXPECT_EQ(sio().Violations(), 0u);
    EXPECT_FALSE(sio().Unlocked());
  }
  bool HasLine(const std::string& text) { return HasTrace(text + "\r\n"); }
};

}  // namespace vexatest
