#include "presentation.h"

namespace itemtool {

namespace {

// Units the board documents for its VR controller rails, memory PMICs and
// package power limits.
const Unit kMillivoltsInVolts{"mV", "V", 3, 3, {{"v", 3}, {"mv", 0}}};
const Unit kPlainKilohertz{"kHz", "kHz", 0, 0, {{"khz", 0}, {"mhz", 3}}};
const Unit kMilliamperes{"mA", "mA", 0, 0, {{"ma", 0}, {"a", 3}}};
const Unit kWatts{"W", "W", 0, 0, {{"w", 0}}};
const Unit kTenthWatts{"0.1 W", "W", 1, 1, {{"w", 1}}};

const Presentation kPresentations[] = {
    // id        unit                 reading
    // The graphics ratio less one; its unit code 0x02 names no unit the
    // board documents.
    {0x03010060, nullptr, Reading::kIndex},              // CPU Graphics Frequency
    {0x03020027, &kMillivoltsInVolts, Reading::kIndex},  // Actual VRM Core Voltage
    {0x03020061, &kMillivoltsInVolts, Reading::kIndex},  // CPU Graphics Voltage
    {0x030600F9, nullptr, Reading::kRatio},              // Default Performance Core Ratio
    {0x03060013, nullptr, Reading::kRatio},              // Performance Core Ratio
    {0x03060015, nullptr, Reading::kRatio},              // Efficient Core Ratio
    {0x030600FD, nullptr, Reading::kRatio},              // CPU Cache Ratio
    {0x030E0010, &kMillivoltsInVolts, Reading::kIndex},  // SPD HUB VLDO (1.8V)
    {0x030E0014, &kMillivoltsInVolts, Reading::kIndex},  // SPD HUB VDDIO (1.0V)
    {0x030E0016, &kMillivoltsInVolts, Reading::kIndex},  // DRAM VDD Voltage
    {0x030E0017, &kMillivoltsInVolts, Reading::kIndex},  // DRAM VDDQ Voltage
    {0x030E0018, &kMillivoltsInVolts, Reading::kIndex},  // DRAM VPP Voltage
    {0x030E0020, &kPlainKilohertz, Reading::kIndex},     // DRAM VDD Switching Frequency
    {0x030E0021, &kPlainKilohertz, Reading::kIndex},     // DRAM VDDQ Switching Frequency
    {0x030E0023, &kPlainKilohertz, Reading::kIndex},     // DRAM VPP Switching Frequency
    {0x030E0025, &kMilliamperes, Reading::kIndex},       // DRAM Current Capability
    {0x0B060081, &kWatts, Reading::kIndex},              // PPT Limit[W]
    // The measured package power, in tenths of a watt (its unit code 0xFF
    // is no frequency here).
    {0x0B060082, &kTenthWatts, Reading::kMeasured},  // PPT Value[W]
    // The VR controller's fixed switching frequencies: codes 25..50 in
    // steps of 5, in no unit the board documents.
    {0x0E010025, nullptr, Reading::kIndex},  // Fixed CPU VRM Switching Frequency
    {0x0E010075, nullptr, Reading::kIndex},  // Fixed CPU Graphics Switching Frequency
};

}  // namespace

std::span<const Presentation> Presentations() {
  return kPresentations;
}

const Presentation* PresentationOf(uint32_t id) {
  for (const Presentation& row : kPresentations)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace itemtool
