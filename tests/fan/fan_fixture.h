// The provider on the reference board, with the fan hardware at hand: the
// Super I/O chip, the chipset pads, the fan setup variables, the global lock
// and host buffers that end against an inaccessible page.
#pragma once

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
#include "guarded_buffer.h"

namespace vexatest {

// Super I/O decoded-record ops.
constexpr uint32_t R = vexasim::SuperIo::kRead;
constexpr uint32_t W = vexasim::SuperIo::kWrite;

class FanItems : public ProviderFixture {
 protected:
  vexasim::SuperIo& sio() { return *board().Find<vexasim::SuperIo>(); }
  vexasim::PchGpio& pads() { return *board().Find<vexasim::PchGpio>(); }
  vexasim::GlobalLock& lock() { return *board().Find<vexasim::GlobalLock>(); }
  void Poke(const std::string& variable, uint32_t offset, uint32_t value) {
    PokeVariable(variable, vexasim::kSetupGuid, offset, 1, value);
  }
  uint32_t Peek(const std::string& variable, uint32_t offset) {
    return PeekVariable(variable, vexasim::kSetupGuid, offset, 1);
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
