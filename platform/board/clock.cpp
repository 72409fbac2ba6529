/*
 * Runs queued events in time order, up to and including the target.
 */
#include "clock.h"

namespace vexasim {

void VirtualClock::Advance(uint64_t ms) {
  const uint64_t target = now_ms_ + ms;
  while (!events_.empty() && events_.begin()->first <= target) {
    auto it = events_.begin();
    if (it->first > now_ms_) now_ms_ = it->first;
    // Taken out of the map first, since the event may add or cancel events.
    auto event = std::move(it->second);
    events_.erase(it);
    event();
  }
  now_ms_ = target;
}

void VirtualClock::At(uint64_t at_ms, std::function<void()> event) {
  events_.emplace(at_ms, std::move(event));
}

}  // namespace vexasim
