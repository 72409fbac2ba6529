#include "firmware/stored_settings.h"

#include <cstdio>
#include <string>

#include "board/physical_memory.h"
#include "devices/pch_gpio.h"
#include "devices/processor.h"
#include "devices/rail_adjust.h"
#include "devices/superio.h"
#include "devices/variable_store.h"

namespace vexasim {

namespace {

struct StoredSetting;

// How the firmware turns one stored field into register contents: one class
// per encoding. Apply returns false when the field holds nothing (the
// hardware keeps the board's default), else programs the board and says
// what it programmed.
class SettingTarget {
 public:
  virtual ~SettingTarget() = default;
  virtual bool Apply(Board& board, const StoredSetting& s, uint32_t stored,
                     std::string* hardware) const = 0;
};

struct StoredSetting {
  const char* item;
  const char* variable;
  const Guid* guid;
  uint16_t offset;
  uint8_t size;
  const SettingTarget& target;
  uint32_t p0, p1, p2;   // the target's parameters (below)
  const char* meanings;  // option texts by stored value, comma-separated
};

// A turbo ratio limit: the stored ratio into byte p1 of MSR p0.
class RatioByteInMsr : public SettingTarget {
 public:
  bool Apply(Board& board, const StoredSetting& s, uint32_t stored,
             std::string* hardware) const override {
    if (stored == 0) return false;
    const unsigned shift = 8 * s.p1;
    const uint64_t msr = board.MsrRead(s.p0);
    board.MsrWrite(s.p0, (msr & ~(uint64_t{0xFF} << shift)) | uint64_t{stored & 0xFF} << shift);
    *hardware = "MSR " + HexKey(s.p0, 0) + " byte " + std::to_string(s.p1) + " = " +
                std::to_string(stored & 0xFF);
    return true;
  }
};

// The graphics ratio limit byte the processor decodes at p0.
class PhysicalByte : public SettingTarget {
 public:
  bool Apply(Board& board, const StoredSetting& s, uint32_t stored,
             std::string* hardware) const override {
    uint8_t* byte = board.Memory().Translate(s.p0, 1);
    if (stored == 0 || byte == nullptr) return false;
    *byte = static_cast<uint8_t>(stored);
    *hardware = "byte at " + HexKey(s.p0, 0) + " = " + std::to_string(stored & 0xFF);
    return true;
  }
};

// A rail trimmed by an SMBus rail-adjust device (7-bit address p0, register
// p1): the field holds the setting's index plus one; the register a
// sign-magnitude step count from the zero index p2 (bit 7: below it).
class SignMagnitudeRail : public SettingTarget {
 public:
  bool Apply(Board& board, const StoredSetting& s, uint32_t stored,
             std::string* hardware) const override {
    auto* device = FindSmbusDevice<RailAdjust>(board, static_cast<uint8_t>(s.p0));
    if (stored == 0 || device == nullptr) return false;
    const uint32_t index = stored - 1;
    const uint32_t code = index >= s.p2 ? index - s.p2 : (s.p2 - index) | 0x80;
    if (code > 0xFF) return false;
    device->SetReg(static_cast<uint8_t>(s.p1), static_cast<uint8_t>(code));
    *hardware =
        "SMBus " + HexKey(s.p0, 0) + " register " + HexKey(s.p1, 0) + " = " + HexKey(code, 0);
    return true;
  }
};

// A rail chosen by two chipset GPIO pads (p0 for bit 0 of the index, p1 for
// bit 1): a set bit drives its pad high, a clear one makes it an input. The
// field holds the index plus one.
class GpioPadRail : public SettingTarget {
 public:
  bool Apply(Board& board, const StoredSetting& s, uint32_t stored,
             std::string* hardware) const override {
    auto* gpio = board.Find<PchGpio>();
    if (stored == 0 || gpio == nullptr) return false;
    constexpr uint32_t kPadTxState = 0x1, kPadTxDisable = 0x100, kPadRxDisable = 0x200;
    const uint32_t index = stored - 1;
    *hardware = "";
    const uint32_t pads[] = {s.p0, s.p1};
    for (unsigned bit = 0; bit < 2; ++bit) {
      const bool high = (index >> bit & 1) != 0;
      uint32_t dw0 = gpio->Dw0(pads[bit]);
      dw0 = high ? (dw0 & ~kPadTxDisable) | kPadRxDisable | kPadTxState
                 : (dw0 | kPadTxDisable) & ~kPadRxDisable;
      gpio->SetDw0(pads[bit], dw0);
      *hardware += std::string(bit ? ", " : "") + "pad " + HexKey(pads[bit], 0) +
                   (high ? " output high" : " input");
    }
    return true;
  }
};

// A fan header's mode from its control byte: 1 PWM (the select pin p0
// drives 1, the control pin p1 is an input), 2 DC (both drive 0); 0 leaves
// the header to detect its fan. p1 0: the header has no control pin.
class FanHeaderMode : public SettingTarget {
 public:
  bool Apply(Board& board, const StoredSetting& s, uint32_t stored,
             std::string* hardware) const override {
    auto* sio = board.Find<SuperIo>();
    if ((stored != 1 && stored != 2) || sio == nullptr) return false;
    const bool pwm = stored == 1;
    sio->ConfigurePin(static_cast<uint8_t>(s.p0), false, pwm);
    *hardware = "Super I/O pin " + std::to_string(s.p0) + " drives " + (pwm ? "1" : "0");
    if (s.p1 != 0) {
      sio->ConfigurePin(static_cast<uint8_t>(s.p1), pwm, false);
      *hardware += ", pin " + std::to_string(s.p1) + (pwm ? " input" : " drives 0");
    }
    *hardware += pwm ? " (PWM)" : " (DC)";
    return true;
  }
};

// A setting the firmware itself acts on (lighting during its start, its
// boot path): no register of the board's chips holds it.
class FirmwareOption : public SettingTarget {
 public:
  bool Apply(Board& board, const StoredSetting& s, uint32_t stored,
             std::string* hardware) const override {
    (void)board;
    std::string meanings = s.meanings;
    for (uint32_t i = 0; i < stored && meanings.find(',') != std::string::npos; ++i)
      meanings.erase(0, meanings.find(',') + 1);
    *hardware = "firmware: " + meanings.substr(0, meanings.find(','));
    return true;
  }
};

const RatioByteInMsr kRatioByte;
const PhysicalByte kPhysicalByte;
const SignMagnitudeRail kSignMagnitudeRail;
const GpioPadRail kGpioPadRail;
const FanHeaderMode kFanHeaderMode;
const FirmwareOption kFirmwareOption;

constexpr const char* kOcmr = "VARSTORE_OCMR_SETTINGS_NAME";
constexpr const char* kFans = "VexaTideFanSetupData";

// clang-format off
const StoredSetting kStoredSettings[] = {
  // item                          variable        vendor          offset size target            parameters
  {"Performance Core Ratio 0",     kOcmr,          &kOcmrGuid,     0x36, 1, kRatioByte,          0x1AD, 0, 0, ""},
  {"Performance Core Ratio 1",     kOcmr,          &kOcmrGuid,     0x37, 1, kRatioByte,          0x1AD, 1, 0, ""},
  {"Performance Core Ratio 2",     kOcmr,          &kOcmrGuid,     0x38, 1, kRatioByte,          0x1AD, 2, 0, ""},
  {"Performance Core Ratio 3",     kOcmr,          &kOcmrGuid,     0x39, 1, kRatioByte,          0x1AD, 3, 0, ""},
  {"Performance Core Ratio 4",     kOcmr,          &kOcmrGuid,     0x3A, 1, kRatioByte,          0x1AD, 4, 0, ""},
  {"Performance Core Ratio 5",     kOcmr,          &kOcmrGuid,     0x3B, 1, kRatioByte,          0x1AD, 5, 0, ""},
  {"Performance Core Ratio 6",     kOcmr,          &kOcmrGuid,     0x3C, 1, kRatioByte,          0x1AD, 6, 0, ""},
  {"Performance Core Ratio 7",     kOcmr,          &kOcmrGuid,     0x3D, 1, kRatioByte,          0x1AD, 7, 0, ""},
  {"Efficient Core Ratio 0",       kOcmr,          &kOcmrGuid,     0x48, 1, kRatioByte,          0x650, 0, 0, ""},
  {"Efficient Core Ratio 1",       kOcmr,          &kOcmrGuid,     0x49, 1, kRatioByte,          0x650, 1, 0, ""},
  {"Efficient Core Ratio 2",       kOcmr,          &kOcmrGuid,     0x4A, 1, kRatioByte,          0x650, 2, 0, ""},
  {"Efficient Core Ratio 3",       kOcmr,          &kOcmrGuid,     0x4B, 1, kRatioByte,          0x650, 3, 0, ""},
  {"Efficient Core Ratio 4",       kOcmr,          &kOcmrGuid,     0x4C, 1, kRatioByte,          0x650, 4, 0, ""},
  {"Efficient Core Ratio 5",       kOcmr,          &kOcmrGuid,     0x4D, 1, kRatioByte,          0x650, 5, 0, ""},
  {"Efficient Core Ratio 6",       kOcmr,          &kOcmrGuid,     0x4E, 1, kRatioByte,          0x650, 6, 0, ""},
  {"Efficient Core Ratio 7",       kOcmr,          &kOcmrGuid,     0x4F, 1, kRatioByte,          0x650, 7, 0, ""},
  {"CPU Graphics Frequency",       kOcmr,          &kOcmrGuid,     0x33, 1, kPhysicalByte,       0xFEDC5994, 0, 0, ""},
  {"Memory Controller Voltage",    kOcmr,          &kOcmrGuid,     0x191, 2, kSignMagnitudeRail, 0x10, 3, 0x0B, ""},
  {"CPU 1.8V Small Rail",          kOcmr,          &kOcmrGuid,     0x187, 2, kSignMagnitudeRail, 0x15, 1, 0x1E, ""},
  {"PLL Termination Voltage",      kOcmr,          &kOcmrGuid,     0x189, 2, kSignMagnitudeRail, 0x10, 2, 0x19, ""},
  {"PCH Core Voltage",             kOcmr,          &kOcmrGuid,     0x208, 2, kSignMagnitudeRail, 0x15, 2, 0x0C, ""},
  {"PCH 1.05V Primary Voltage",    kOcmr,          &kOcmrGuid,     0x206, 2, kSignMagnitudeRail, 0x15, 3, 0x19, ""},
  {"PCH 1.8V Primary Voltage",     kOcmr,          &kOcmrGuid,     0x20A, 2, kGpioPadRail,       0x08110015, 0x080E0007, 0, ""},
  {"CPU Fan",                      kFans,          &kSetupGuid,    0x00, 1, kFanHeaderMode,      71, 3, 0, ""},
  {"SYS Fan",                      kFans,          &kSetupGuid,    0x1C, 1, kFanHeaderMode,      50, 52, 0, ""},
  {"AUX1 Fan",                     kFans,          &kSetupGuid,    0x38, 1, kFanHeaderMode,      26, 27, 0, ""},
  {"AUX2 Fan",                     kFans,          &kSetupGuid,    0x54, 1, kFanHeaderMode,      44, 45, 0, ""},
  {"AUX3 Fan",                     kFans,          &kSetupGuid,    0x70, 1, kFanHeaderMode,      34, 0, 0, ""},
  {"AUX4 Fan",                     kFans,          &kSetupGuid,    0x8C, 1, kFanHeaderMode,      35, 36, 0, ""},
  {"RGB LED S0 Switch",            "SetupLedData", &kSetupGuid,    0x03, 1, kFirmwareOption,     0, 0, 0, "lighting on in S0,off in S0,on in S0,off in S0"},
  {"RGB LED S5 Switch",            "SetupLedData", &kSetupGuid,    0x04, 1, kFirmwareOption,     0, 0, 0, "lighting on in S5,off in S5,on in S5,off in S5"},
  {"Fast Boot",                    "Setup",        &kSetupGuid,    0x002, 1, kFirmwareOption,    0, 0, 0, "full boot,fast boot (Auto)"},
  {"Boot mode afer G3",            "Setup",        &kSetupGuid,    0xD03, 1, kFirmwareOption,    0, 0, 0, "Normal Boot after G3,Fast Boot after G3"},
};

// Settings whose items keep nothing in a variable: after a start they are
// what the chips come out of reset with.
const char* const kUnstoredItems[] = {
  "Global Core SVID Voltage", "CPU System Agent Voltage", "CPU L2 Voltage", "Cache SVID Voltage",
  "Actual VRM Core Voltage", "CPU Graphics Voltage", "CPU Input Voltage", "CPU Cache Ratio",
  "AVX Offset", "Watch Dog Timer",
};
// clang-format on

}  // namespace

void ApplyStoredSettings(Board& board, nlohmann::json* applied, nlohmann::json* defaults) {
  *applied = nlohmann::json::array();
  *defaults = nlohmann::json::array();
  const auto* store = board.Find<VariableStore>();
  for (const StoredSetting& s : kStoredSettings) {
    uint32_t stored = 0;
    const bool found = store != nullptr && store->ReadField(VariableStore::Wide(s.variable),
                                                            *s.guid, s.offset, s.size, &stored);
    std::string hardware;
    if (found && s.target.Apply(board, s, stored, &hardware))
      applied->push_back({{"item", s.item},
                          {"variable", s.variable},
                          {"offset", HexKey(s.offset, 0)},
                          {"size", s.size},
                          {"stored", stored},
                          {"hardware", hardware}});
    else
      defaults->push_back(
          {{"item", s.item},
           {"reason",
            found ? "nothing stored in " + std::string(s.variable) + " " + HexKey(s.offset, 0)
                  : std::string(s.variable) + " has no field at " + HexKey(s.offset, 0)}});
  }
  for (const char* item : kUnstoredItems)
    defaults->push_back({{"item", item}, {"reason", "the item stores nothing"}});
}

}  // namespace vexasim
