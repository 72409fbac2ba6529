// An item's value as a person reads it: the value with its unit and what it
// stands for, the values the item takes, and a line of the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "item_view.h"

namespace itemtool {

// The base clock the ratio items multiply, once known (0: unknown). The
// commands set it from "BCLK Frequency" before they show ratios.
void SetBaseClockKhz(int64_t khz);
int64_t BaseClockKhz();

// The value as a person reads it: "100.00 MHz (index 6000)", "Auto", "on",
// "45.0 °C", "64 (0x40)".
std::string FormatValue(const ItemInfo& info, int32_t value);
// The values the item takes: "40.00 MHz .. 538.00 MHz, step 0.01 MHz
// (index 0..49800)", "0 Auto, 1 Manual, 3 Profile, 5 Memory EPP", "" for
// raw items.
std::string FormatRange(const ItemInfo& info);
// The offered options: "0 Auto, 1 Manual, 3 Profile".
std::string OptionList(const ItemInfo& info);

// "offset -50 mV (index 949)", "target none (index 0)", "mode 1".
std::string FormatField(const Field& field, int32_t value);

// The buffer words as hexadecimal: "00000000 000003E7 FFFFFFFF".
std::string FormatBuffer(const std::vector<uint32_t>& words);

// A line of the list: id, caption, value (or the status when the read
// failed), range.
std::string FormatItemLine(const ItemReading& reading);

}  // namespace itemtool
