// How a person reads the board's items whose descriptors do not say it: the
// unit of the value and what the value stands for. Items whose range words
// carry a unit code, and the hardware monitor's readings, need no row.
#pragma once

#include <cstdint>
#include <span>

#include "units.h"

namespace itemtool {

enum class Reading {
  kIndex,     // an index into the range: minimum + index * step
  kRatio,     // an index into the range of a multiplier of the base clock
  kMeasured,  // the value is the measurement itself
};

struct Presentation {
  uint32_t id;
  const Unit* unit;  // null: a plain number (the board documents no unit)
  Reading reading;
};

// Every row, in catalogue order.
std::span<const Presentation> Presentations();
// The row of item `id`, or null.
const Presentation* PresentationOf(uint32_t id);

}  // namespace itemtool
