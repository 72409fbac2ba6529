/*
 * Models a Super I/O chip reached through two index/data port pairs. The configuration pair works
 * only after an unlock sequence and leads through ConfigRead and ConfigWrite to Reg and SetReg,
 * which choose between the global registers and those of the selected logical device. The hardware
 * monitor pair needs no unlocking and addresses banked registers. The GPIO helpers call Reg and
 * SetReg directly, so they bypass the lock and leave no log record. Misuse of the configuration
 * ports is counted as violations, not reported to the caller.
 */
#include "devices/superio.h"

#include <nlohmann/json.hpp>
#include <string>

#include "devices/installers.h"

namespace vexasim {

namespace {

struct RegDefault {
  uint8_t index;
  uint8_t value;
};

// clang-format off
// Global registers (any logical device selected).
constexpr RegDefault kGlobalDefaults[] = {
  {0x20, 0xD4},  // chip id, high byte
  {0x21, 0x2B},  // chip id, low byte
  {0x26, 0x00},  // global option
  {0x28, 0x10},  // bit 4: fan controllers follow their programmed sources
  {0x2C, 0x08},  // multi-function pin select: bit 3 routes AUX1 low-speed control
};

// The count travels with the pointer because the tables differ in length.
struct DeviceDefaults {
  uint8_t device;
  const RegDefault* regs;
  size_t count;
};

// Logical device 0x07: GPIO groups 6..9.
constexpr RegDefault kLdn07[] = {
  {0x30, 0x00},
  {0xE0, 0xFF}, {0xE1, 0x00},  // group 7 direction, data
  {0xE4, 0xFF}, {0xE5, 0x00},  // group 8
  {0xE8, 0xFF}, {0xE9, 0x00},  // group 9
  {0xF4, 0xFF}, {0xF5, 0x00},  // group 6
};
// Logical device 0x08: GPIO groups 0 and 1, the watchdog.
constexpr RegDefault kLdn08[] = {
  {0x30, 0x00},                // bit 1 group 0, bit 4 watchdog, bit 7 group 1
  {0xE0, 0xFF}, {0xE1, 0x00},  // group 0 direction, data
  {0xF0, 0xFF}, {0xF1, 0x00},  // group 1
  {0xF5, 0x00},                // watchdog control
  {0xF9, 0x00},                // watchdog timer value
};
// Logical device 0x09: GPIO groups 2..5.
constexpr RegDefault kLdn09[] = {
  {0x30, 0x00},
  {0xE0, 0xFF}, {0xE1, 0x00},  // group 2
  {0xE4, 0xFF}, {0xE5, 0x00},  // group 3
  {0xF0, 0xFF}, {0xF1, 0x00},  // group 4
  {0xF4, 0xFF}, {0xF5, 0x00},  // group 5
};
// Logical device 0x0D: fan low-speed control, watchdog mode.
constexpr RegDefault kLdn0D[] = {
  {0x30, 0x01},
  {0xE1, 0x00},  // low-speed control: bit per fan header
  {0xF0, 0x00},  // bit 3 watchdog counts seconds
};
// Logical device 0x0B: the hardware monitor's address (0x290).
constexpr RegDefault kLdn0B[] = {
  {0x30, 0x01}, {0x60, 0x02}, {0x61, 0x90},
};

// Expands to two initialisers, the table and its row count, and so needs a real array, not a
// pointer.
#define ROWS(table) table, sizeof table / sizeof table[0]
constexpr DeviceDefaults kDeviceDefaults[] = {
  {0x07, ROWS(kLdn07)},
  {0x08, ROWS(kLdn08)},
  {0x09, ROWS(kLdn09)},
  {0x0B, ROWS(kLdn0B)},
  {0x0D, ROWS(kLdn0D)},
};
#undef ROWS

// Fan controller banks of the hardware monitor and their registers.
constexpr uint8_t kFanBanks[] = {0x01, 0x02, 0x08, 0x09, 0x0A, 0x0B};
// The constructor copies these rows into every bank listed in kFanBanks.
constexpr RegDefault kFanBankDefaults[] = {
  {0x00, 0x01},  // source: motherboard temperature
  {0x1D, 0x1F},  // second source
  {0x1E, 0x1F},  // third source
  {0x1F, 0x00},  // multi-source off
};
// Bank 0x0C: software temperature inputs.
constexpr RegDefault kSoftTemperatureDefaults[] = {
  {0x2F, 0x00}, {0x35, 0x00}, {0x37, 0x00}, {0x39, 0x00}, {0x3C, 0x00},
};

// GPIO groups: logical device, direction and data registers.
struct GpioGroup {
  uint8_t device, direction, data;
};
// Indexed by group number, the tens digit of a pin. Groups are not in register order: group 6 sits
// at 0xF4 of device 0x07, after groups 7 to 9.
constexpr GpioGroup kGpioGroups[10] = {
  {0x08, 0xE0, 0xE1}, {0x08, 0xF0, 0xF1}, {0x09, 0xE0, 0xE1}, {0x09, 0xE4, 0xE5},
  {0x09, 0xF0, 0xF1}, {0x09, 0xF4, 0xF5}, {0x07, 0xF4, 0xF5}, {0x07, 0xE0, 0xE1},
  {0x07, 0xE4, 0xE5}, {0x07, 0xE8, 0xE9},
};
// clang-format on

const GpioGroup* GroupOf(uint8_t pin) {
  // A pin number is group times ten plus bit: 73 is group 7, bit 3, while 78 and 100 are no pins
  // and give null.
  if (pin / 10 >= 10 || pin % 10 >= 8) return nullptr;
  return &kGpioGroups[pin / 10];
}

}  // namespace

// Registers of these logical devices that the tables leave out start at zero. The GPIO direction
// defaults are 0xFF, so all pins begin as inputs.
SuperIo::SuperIo(Board& board) : board_(board) {
  for (const RegDefault& r : kGlobalDefaults) global_[r.index] = r.value;
  for (const DeviceDefaults& d : kDeviceDefaults) {
    auto& regs = devices_[d.device];
    for (size_t i = 0; i < d.count; ++i) regs[d.regs[i].index] = d.regs[i].value;
  }
  for (uint8_t bank : kFanBanks)
    for (const RegDefault& r : kFanBankDefaults) banks_[bank][r.index] = r.value;
  for (const RegDefault& r : kSoftTemperatureDefaults) banks_[0x0C][r.index] = r.value;
}

// Gives the value software would see, which for GPIO data can differ from the stored byte. Low
// indexes are global and ignore the device; an unknown device reads 0xFF and is not created by the
// read.
uint8_t SuperIo::Reg(uint8_t device, uint8_t reg) const {
  if (reg < global_.size()) return global_[reg];
  auto it = devices_.find(device);
  if (it == devices_.end()) return 0xFF;
  uint8_t value = it->second[reg];
  // An input pin's data bit is the level on its wire.
  for (uint8_t g = 0; g < 10; ++g) {
    if (kGpioGroups[g].device == device && kGpioGroups[g].data == reg) {
      const uint8_t inputs = it->second[kGpioGroups[g].direction];
      // Direction bits that are set mark inputs, which take the wire level; the rest keep the
      // stored bit. Stored 0x0F, direction 0xF0 and wire 0xA0 read as 0xAF.
      value = static_cast<uint8_t>((value & ~inputs) | (wire_[g] & inputs));
    }
  }
  return value;
}

// Writing a non-global register of an unknown device creates that device. A data bit written for
// an input pin is stored but stays hidden until the pin becomes an output.
void SuperIo::SetReg(uint8_t device, uint8_t reg, uint8_t value) {
  if (reg < global_.size())
    global_[reg] = value;
  else
    devices_[device][reg] = value;
}

// The level is remembered whatever the pin's direction, but it is only visible while the pin is an
// input. Numbers that are not pins are ignored.
void SuperIo::SetPinInput(uint8_t pin, bool level) {
  if (GroupOf(pin) == nullptr) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (pin % 10));
  wire_[pin / 10] = static_cast<uint8_t>(level ? wire_[pin / 10] | bit : wire_[pin / 10] & ~bit);
}

// A clear direction bit means output. A number that is not a pin gives false, so false alone does
// not prove an input.
bool SuperIo::PinIsOutput(uint8_t pin) const {
  const GpioGroup* g = GroupOf(pin);
  return g != nullptr && (Reg(g->device, g->direction) >> (pin % 10) & 1) == 0;
}

// Going through Reg makes this the driven level for an output and the wire level for an input.
bool SuperIo::PinLevel(uint8_t pin) const {
  const GpioGroup* g = GroupOf(pin);
  return g != nullptr && (Reg(g->device, g->data) >> (pin % 10) & 1) != 0;
}

// For an input the level argument is ignored, since the level comes from SetPinInput.
void SuperIo::ConfigurePin(uint8_t pin, bool input, bool level) {
  const GpioGroup* g = GroupOf(pin);
  if (g == nullptr) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (pin % 10));
  const uint8_t direction = Reg(g->device, g->direction);
  SetReg(g->device, g->direction, input ? direction | bit : direction & ~bit);
  if (input) return;
  const uint8_t data = Reg(g->device, g->data);
  SetReg(g->device, g->data, level ? data | bit : data & ~bit);
}

// Both the enable bit (bit 4) and a non-zero timer are needed; either one alone leaves the
// watchdog off.
bool SuperIo::WatchdogEnabled() const {
  return (Reg(0x08, 0x30) & 0x10) != 0 && WatchdogTimer() != 0;
}

void SuperIo::Record(const char* device, uint32_t op, uint64_t address, uint64_t extra,
                     uint64_t value) {
  board_.Log().RecordDecoded(device, op, address, extra, value, 1, board_.Clock().NowMs());
}

uint32_t SuperIo::PortRead(uint16_t port, uint32_t size) {
  (void)size;
  // An absent chip reads as 0xFF, and its accesses count no violations.
  if (DeviceFaults().On("absent")) return 0xFF;
  switch (port) {
    case kIndexPort:
      // Reading the index while locked is counted but still answered, unlike a locked data read.
      if (state_ != State::kUnlocked) ++violations_;
      return index_;
    case kDataPort:
      return ConfigRead();
    case kHwmIndexPort:
      return hwm_index_;
    case kHwmDataPort:
      return HwmRead();
  }
  return 0xFF;
}

void SuperIo::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  (void)size;
  if (DeviceFaults().On("absent")) return;
  const uint8_t byte = static_cast<uint8_t>(value);
  switch (port) {
    case kIndexPort:
      // Unlocking takes two unlock keys in a row. Any other byte after the first key, or while
      // locked, counts a violation and leaves the chip locked. Once unlocked, the two key values
      // are never stored as an index: the lock key locks, and another unlock key is a violation
      // that keeps the chip unlocked.
      if (byte == kUnlockKey) {
        if (state_ == State::kUnlocked) {
          ++violations_;  // a sequence begun inside another
        } else if (state_ == State::kHalfUnlocked) {
          state_ = State::kUnlocked;
          ++sequences_;
        } else {
          state_ = State::kHalfUnlocked;
        }
      } else if (byte == kLockKey && state_ == State::kUnlocked) {
        state_ = State::kLocked;
      } else if (state_ == State::kUnlocked) {
        index_ = byte;
      } else {
        ++violations_;
        state_ = State::kLocked;
      }
      return;
    case kDataPort:
      ConfigWrite(byte);
      return;
    case kHwmIndexPort:
      hwm_index_ = byte;
      return;
    case kHwmDataPort:
      HwmWrite(byte);
      return;
  }
}

uint8_t SuperIo::ConfigRead() {
  // A refused access leaves no log record, only the violation count.
  if (state_ != State::kUnlocked) {
    ++violations_;
    return 0xFF;
  }
  // The device select register is answered before Reg is consulted and is not logged; it has its
  // own variable, apart from the register arrays.
  if (index_ == kDeviceSelect) return device_;
  const uint8_t value = Reg(device_, index_);
  Record("superio", kRead, device_, index_, value);
  return value;
}

void SuperIo::ConfigWrite(uint8_t value) {
  if (state_ != State::kUnlocked) {
    ++violations_;
    return;
  }
  if (index_ == kDeviceSelect) {
    device_ = value;
    return;
  }
  // Stored before logging, and the record holds the byte as written, which for input pins may
  // differ from what a read returns.
  SetReg(device_, index_, value);
  Record("superio", kWrite, device_, index_, value);
}

uint8_t SuperIo::HwmRead() {
  // Only the low four bits choose the bank, but the whole byte is kept: after writing 0x8C, bank
  // 0x0C is active and the select register reads 0x8C.
  const uint8_t bank = bank_select_ & 0x0F;
  // Checked before the bank arrays so that the select register can be reached from any bank.
  if (hwm_index_ == kBankSelect) {
    Record("hwm", kBankRead, bank, kBankSelect, bank_select_);
    return bank_select_;
  }
  const uint8_t value = banks_[bank][hwm_index_];
  Record("hwm", kRead, bank, hwm_index_, value);
  return value;
}

void SuperIo::HwmWrite(uint8_t value) {
  const uint8_t bank = bank_select_ & 0x0F;
  if (hwm_index_ == kBankSelect) {
    // The record carries the bank that was active before the switch, with the new selection as its
    // value.
    Record("hwm", kBankWrite, bank, kBankSelect, value);
    bank_select_ = value;
    return;
  }
  banks_[bank][hwm_index_] = value;
  Record("hwm", kWrite, bank, hwm_index_, value);
}

// Stops at the first key that is not a pin and names its path in the error. The error string is
// left alone when all keys pass.
bool CheckSuperIoPins(const nlohmann::json& pins, const std::string& path, std::string* error) {
  for (const auto& [pin, level] : pins.items()) {
    if (GroupOf(static_cast<uint8_t>(ConfigNumber(pin))) != nullptr) continue;
    *error = path + "." + pin +
             ": not a GPIO pin of the chip; its pins are 0 to 7, 10 to 17, 20 to 27, ..., 90 to "
             "97 (group and bit)";
    return false;
  }
  return true;
}

SuperIo::Description SuperIo::Describe(const nlohmann::json& section) {
  const Description defaults;
  return {.pins = DescribedMap<uint8_t, bool>(section, "pins"),
          .bank_select = Described(section, "bank_select", defaults.bank_select)};
}

void InstallSuperIo(Board& board, const BoardConfig& config) {
  const nlohmann::json section = SectionOf(config, "superio");
  auto& sio = board.Add<SuperIo>(board);
  sio.DeviceFaults().Load(section, "superio");
  const SuperIo::Description d = SuperIo::Describe(section);
  // These are wire levels, so they show at once, since the pins start as inputs.
  for (const auto& [pin, level] : d.pins) sio.SetPinInput(pin, level);
  sio.SetBankSelect(d.bank_select);
  board.Ports().Attach(SuperIo::kIndexPort, SuperIo::kDataPort, &sio);
  board.Ports().Attach(SuperIo::kHwmIndexPort, SuperIo::kHwmDataPort, &sio);
}

// Wire levels and the violation and sequence counts are not saved, so a restored input pin shows
// the level of the board it is loaded into.
void SuperIo::SaveVolatile(nlohmann::json& state) const {
  state["config"] = {
      {"state", static_cast<unsigned>(state_)}, {"index", index_}, {"device", device_}};
  state["global"] = ByteRegisters(global_);
  nlohmann::json& devices = state["devices"] = nlohmann::json::object();
  // Each device's part below the global range is skipped because Reg and SetReg never use it; the
  // offset passed along keeps the true register numbers.
  for (const auto& [device, regs] : devices_)
    devices[HexKey(device)] =
        ByteRegisters(std::span(regs).subspan(global_.size()), global_.size());
  nlohmann::json& hwm = state["hwm"] = {{"index", hwm_index_}, {"bank_select", bank_select_}};
  nlohmann::json& banks = hwm["banks"] = nlohmann::json::object();
  for (size_t b = 0; b < banks_.size(); ++b) banks[HexKey(b)] = ByteRegisters(banks_[b]);
}

void SuperIo::LoadVolatile(const nlohmann::json& state) {
  const nlohmann::json& config = state.at("config");
  // The bound passed is kUnlocked, so this relies on it being the highest state.
  state_ = static_cast<State>(
      StateNumber(config, "state", static_cast<uint64_t>(State::kUnlocked), "config"));
  index_ = static_cast<uint8_t>(StateNumber(config, "index", 0xFF, "config"));
  device_ = static_cast<uint8_t>(StateNumber(config, "device", 0xFF, "config"));
  LoadByteRegisters(state.at("global"), global_, "global");
  // Walks the devices that exist now, each of which must have an entry in the state, because at()
  // throws on a missing key. Saved devices unknown here are ignored.
  for (auto& [device, regs] : devices_) {
    const std::string key = HexKey(device);
    LoadByteRegisters(state.at("devices").at(key), std::span(regs).subspan(global_.size()),
                      "devices." + key, global_.size());
  }
  const nlohmann::json& hwm = state.at("hwm");
  hwm_index_ = static_cast<uint8_t>(StateNumber(hwm, "index", 0xFF, "hwm"));
  bank_select_ = static_cast<uint8_t>(StateNumber(hwm, "bank_select", 0xFF, "hwm"));
  // Every bank must likewise be in the state; the path passed along identifies the bank.
  for (size_t b = 0; b < banks_.size(); ++b) {
    const std::string key = HexKey(b);
    LoadByteRegisters(hwm.at("banks").at(key), banks_[b], "hwm.banks." + key);
  }
}

}  // namespace vexasim
