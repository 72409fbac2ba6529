// Virtual millisecond clock of the simulated board. Nothing waits in wall
// time: Sleep advances the clock at once, each tick-count read advances it a
// little so busy-waits end, and device models schedule their own events
// (a firmware that releases a lock after a while) on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace vexasim {

class VirtualClock {
 public:
  uint64_t NowMs() const { return now_ms_; }

  // Moves time forward, running every event that falls due, in time order.
  void Advance(uint64_t ms);

  // What one GetTickCount call costs in virtual time.
  void SetTickReadCostMs(uint32_t ms) { tick_read_cost_ms_ = ms; }
  uint32_t TickReadCostMs() const { return tick_read_cost_ms_; }

  // Runs `event` once the clock reaches `at_ms`.
  void At(uint64_t at_ms, std::function<void()> event);
  void After(uint64_t delay_ms, std::function<void()> event) { At(now_ms_ + delay_ms, event); }
  void CancelAll() { events_.clear(); }

 private:
  uint64_t now_ms_ = 0;
  uint32_t tick_read_cost_ms_ = 1;
  std::multimap<uint64_t, std::function<void()>> events_;
};

}  // namespace vexasim
