// The settings the board's firmware programs at every start from the fields
// of its variables where the setup pages (and the item provider) store them:
// turbo ratio limits, the graphics ratio limit, the SMBus-trimmed rails, the
// chipset-GPIO rail, the fan headers' PWM/DC mode, the LED switches and the
// boot options. A field that holds nothing (a ratio of 0, a rail or fan
// field of 0) leaves the hardware at the board's default.
#pragma once

#include <nlohmann/json.hpp>

#include "board/board.h"

namespace vexasim {

// Programs every stored setting into `board`'s devices. `applied` receives
// one entry per setting programmed: "item", "variable", "offset", "size",
// "stored" and "hardware" (what was programmed); `defaults` one per setting
// left at the board's default, with "item" and "reason".
void ApplyStoredSettings(Board& board, nlohmann::json* applied, nlohmann::json* defaults);

}  // namespace vexasim
