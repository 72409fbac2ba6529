/*
 * Models an SMBus host controller as I/O ports, with byte-register devices behind it. Port writes
 * only latch the command, address and data until a control write with the start bit calls Start,
 * which runs the whole transaction before the write returns: it finds the target by 7-bit address,
 * calls one of its four transfer methods, then updates status and data and logs the result.
 * InstallSmbus looks up the PCI host when it runs, and ConnectSmbusDevice looks up the controller,
 * so the order is PCI host, controller, then bus devices.
 */
#include "devices/smbus_controller.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "devices/installers.h"
#include "devices/pci_host.h"

namespace vexasim {

namespace {

constexpr uint8_t kBusy = 0x01;
constexpr uint8_t kDone = 0x02;
constexpr uint8_t kDeviceError = 0x04;
constexpr uint8_t kBusError = 0x08;
constexpr uint8_t kInUse = 0x40;
// Covers bits 1, 2, 3, 4 and 7. Busy is left out because software cannot clear it, and the
// semaphore bit because PortWrite releases it separately.
constexpr uint8_t kWriteToClear = 0x9E;
// The same bit value as kInUse, but in the control register instead of the status register.
constexpr uint8_t kStart = 0x40;
constexpr uint8_t kProtocolByteData = 2;
constexpr uint8_t kProtocolWordData = 3;

}  // namespace

SmbusTargetDescription DescribeSmbusTarget(const nlohmann::json& section, bool present) {
  SmbusTargetDescription d{.present = Described(section, "present", present),
                           .registers = DescribedMap<uint8_t, uint16_t>(section, "registers"),
                           .faults = {}};
  // Every target on the bus has the same knobs.
  d.faults.Load(section, "pmic");
  return d;
}

// The result has exactly one entry per requested address: a missing key yields the defaults, and
// section keys outside the list are ignored.
std::map<uint8_t, SmbusTargetDescription> DescribeSmbusTargets(const nlohmann::json& section,
                                                               std::span<const uint8_t> addresses,
                                                               bool present) {
  // Keys are numbers in any spelling ("0x48", "72").
  std::map<uint8_t, const nlohmann::json*> by_address;
  // Two spellings of one address share a slot, and the one iterated later wins.
  for (const auto& [key, target] : section.items())
    by_address[static_cast<uint8_t>(ConfigNumber(key))] = &target;
  std::map<uint8_t, SmbusTargetDescription> targets;
  for (uint8_t address : addresses) {
    const auto it = by_address.find(address);
    targets[address] = DescribeSmbusTarget(
        it == by_address.end() ? nlohmann::json::object() : *it->second, present);
  }
  return targets;
}

// Described values overlay the constructor's defaults, so registers not listed keep theirs. Only
// the low byte of each described value is kept, because these registers are bytes.
void SmbusRegisterDevice::Connect(Board& board, const SmbusTargetDescription& description) {
  for (const auto& [reg, value] : description.registers) regs_[reg] = static_cast<uint8_t>(value);
  ConnectSmbusDevice(board, address_, *this, *this, description);
}

void SmbusRegisterDevice::SaveVolatile(nlohmann::json& state) const {
  state["registers"] = ByteRegisters(regs_);
}

void SmbusRegisterDevice::LoadVolatile(const nlohmann::json& state) {
  LoadByteRegisters(state.at("registers"), regs_, "registers");
}

// A word transfer is judged by its first register alone: with 0x11 in "nack_reads", a word read at
// 0x10 still succeeds and includes 0x11.
bool SmbusRegisterDevice::Answers(uint8_t reg, bool read) const {
  if (DeviceFaults().On("absent")) return false;
  if (!read) return true;
  const auto& nack = DeviceFaults().Numbers("nack_reads");
  return std::find(nack.begin(), nack.end(), reg) == nack.end();
}

// On a refused read the caller's value is left untouched.
bool SmbusRegisterDevice::ReadByte(uint8_t reg, uint8_t* value) {
  if (!Answers(reg, true)) return false;
  *value = regs_[reg];
  return true;
}

bool SmbusRegisterDevice::WriteByte(uint8_t reg, uint8_t value) {
  if (!Answers(reg, false)) return false;
  regs_[reg] = value;
  return true;
}

// With 0x34 in register 0x10 and 0x12 in 0x11, a word read at 0x10 gives 0x1234. The mask wraps
// the second index, so register 0xFF pairs with 0x00.
bool SmbusRegisterDevice::ReadWord(uint8_t reg, uint16_t* value) {
  if (!Answers(reg, true)) return false;
  *value = static_cast<uint16_t>(regs_[reg] | regs_[(reg + 1) & 0xFF] << 8);
  return true;
}

bool SmbusRegisterDevice::WriteWord(uint8_t reg, uint16_t value) {
  if (!Answers(reg, false)) return false;
  regs_[reg] = static_cast<uint8_t>(value);
  regs_[(reg + 1) & 0xFF] = static_cast<uint8_t>(value >> 8);
  return true;
}

SmbusController::SmbusController(Board& board, uint16_t base, PciHost* pci)
    : board_(board), base_(base), pci_(pci) {
  board_.Ports().Attach(base_, static_cast<uint16_t>(base_ + kRegisterCount - 1), this);
}

SmbusTarget* SmbusController::TargetAt(uint8_t address) const {
  auto it = targets_.find(address);
  return it == targets_.end() ? nullptr : it->second;
}

// The command register is read afresh on every port access, so switching I/O decode takes effect
// at the next one. Without a PCI host the ports always answer.
bool SmbusController::Decodes() const {
  return pci_ == nullptr || (pci_->Read32(kPciDevice, kPciFunction, PciHost::kCommandOffset) &
                             PciHost::kCommandIo) != 0;
}

// The hold starts at the first status read, not at power-on, and does not restart once it has run
// out. With 50 ms and a first read at 1000, reads up to 1049 find it held and 1050 finds it free.
// A negative time holds for ever, whatever the computed end time.
bool SmbusController::FirmwareHoldsSemaphore() {
  const int64_t hold_ms = DeviceFaults().Number("stuck_semaphore", 0);
  if (hold_ms == 0) return false;
  if (!firmware_hold_started_) {
    firmware_hold_started_ = true;
    firmware_hold_until_ = board_.Clock().NowMs() + static_cast<uint64_t>(hold_ms);
  }
  return hold_ms < 0 || board_.Clock().NowMs() < firmware_hold_until_;
}

uint32_t SmbusController::PortRead(uint16_t port, uint32_t size) {
  // All ones in the access width: 0xFF for one byte, 0xFFFF for two. Four bytes need their own
  // case because shifting a 32-bit value by 32 is undefined.
  if (!Decodes()) return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
  switch (port - base_) {
    case 0x00: {
      // While the firmware holds the semaphore, a read shows it taken and does not claim it for
      // the reader.
      if (FirmwareHoldsSemaphore()) return status_ | kInUse;
      // The value is built before the semaphore is taken, so the reader that gets bit 6 clear is
      // the new owner and the next reader sees it set.
      const uint8_t seen = static_cast<uint8_t>(status_ | (in_use_ ? kInUse : 0));
      in_use_ = true;  // a read that finds the semaphore free takes it
      return seen;
    }
    case 0x02:
      // The start bit is a trigger, so it reads back as zero.
      return control_ & static_cast<uint8_t>(~kStart);
    case 0x03:
      return command_;
    case 0x04:
      return address_;
    case 0x05:
      return data0_;
    case 0x06:
      return data1_;
    case 0x0D:
      return aux_;
    default:
      return 0;
  }
}

void SmbusController::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  (void)size;
  if (!Decodes()) return;
  const auto byte = static_cast<uint8_t>(value);
  switch (port - base_) {
    case 0x00:
      status_ = static_cast<uint8_t>(status_ & ~(byte & kWriteToClear));
      if (byte & kInUse) in_use_ = false;
      break;
    case 0x02:
      control_ = byte;
      // The other registers must be loaded before this write, since the transaction uses them at
      // once.
      if (byte & kStart) Start();
      break;
    case 0x03:
      command_ = byte;
      break;
    case 0x04:
      address_ = byte;
      break;
    case 0x05:
      data0_ = byte;
      break;
    case 0x06:
      data1_ = byte;
      break;
    case 0x0D:
      aux_ = byte;
      break;
    default:
      break;
  }
}

void SmbusController::Start() {
  ++started_;
  // Control 0x48 is start plus protocol 2, and 0x4C is start plus protocol 3.
  const uint8_t protocol = (control_ >> 2) & 0x7;
  const bool read = (address_ & 1) != 0;
  // The address byte carries the direction in bit 0: 0x93 is a read from device 0x49.
  const auto device = static_cast<uint8_t>(address_ >> 1);
  const bool word = protocol == kProtocolWordData;
  uint32_t op =
      word ? (read ? kSmbusReadWord : kSmbusWriteWord) : (read ? kSmbusReadByte : kSmbusWriteByte);
  uint16_t data = word ? static_cast<uint16_t>(data0_ | data1_ << 8) : data0_;

  // Completion and error bits of earlier transactions stay set beside the new result until
  // software clears them.
  status_ = static_cast<uint8_t>(status_ | kBusy);
  bool done = false;
  if (DeviceFaults().On("never_completes")) {
    // stays busy
  } else if (DeviceFaults().On("bus_error")) {
    status_ = static_cast<uint8_t>((status_ & ~kBusy) | kBusError);
  } else if (protocol != kProtocolByteData && protocol != kProtocolWordData) {
    status_ = static_cast<uint8_t>((status_ & ~kBusy) | kDeviceError);
  } else {
    // An address with no target ends like a refused transfer, with a device error.
    SmbusTarget* target = TargetAt(device);
    if (target != nullptr) {
      if (read && word) {
        done = target->ReadWord(command_, &data);
      } else if (read) {
        uint8_t b = 0;
        done = target->ReadByte(command_, &b);
        data = b;
      } else if (word) {
        done = target->WriteWord(command_, data);
      } else {
        done = target->WriteByte(command_, static_cast<uint8_t>(data));
      }
    }
    status_ = static_cast<uint8_t>((status_ & ~kBusy) | (done ? kDone : kDeviceError));
    // Data registers change only after a successful read, and a byte read leaves data 1 alone.
    if (done && read) {
      data0_ = static_cast<uint8_t>(data);
      if (word) data1_ = static_cast<uint8_t>(data >> 8);
    }
  }
  // Otherwise the log would show the stale data register as if it had been read.
  if (!done && read) data = 0;
  // Every start is logged, including those ended by a fault; a failed word read has op 0x83.
  board_.Log().RecordDecoded("smbus", done ? op : op | kSmbusNotDone, device, command_, data,
                             word ? 2 : 1, board_.Clock().NowMs());
}

// The faults are set even when there is no controller, in which case the device is simply not
// reachable over the bus. The controller keeps a plain pointer, so the target must outlive its use
// there.
void ConnectSmbusDevice(Board& board, uint8_t address, SmbusTarget& target, Device& device,
                        const SmbusTargetDescription& description) {
  device.DeviceFaults() = description.faults;
  if (auto* controller = board.Find<SmbusController>()) controller->Attach(address, &target);
}

SmbusController::Description SmbusController::Describe(const nlohmann::json& section) {
  const Description defaults;
  // The low four bits are dropped to align the base: 0xEFA8 becomes 0xEFA0.
  return {.present = Described(section, "present", defaults.present),
          .base = static_cast<uint16_t>(Described(section, "base", defaults.base) & ~0xFu)};
}

void InstallSmbus(Board& board, const BoardConfig& config) {
  const nlohmann::json section = SectionOf(config, "smbus");
  const SmbusController::Description d = SmbusController::Describe(section);
  // An absent controller gets no PCI function either.
  if (!d.present) return;
  const uint16_t base = d.base;
  auto* pci = board.Find<PciHost>();
  if (pci != nullptr) {
    // The host controller answers at its I/O base only with I/O decode on.
    pci->AddFunction(SmbusController::kPciDevice, SmbusController::kPciFunction, 0x8086, 0x7A23,
                     PciHost::kClassSmbus, PciHost::kCommandIo);
    // An I/O base address register: bit 0 says I/O space.
    pci->Write32(SmbusController::kPciDevice, SmbusController::kPciFunction,
                 SmbusController::kBarOffset, uint32_t{base} | 1u);
  }
  auto& controller = board.Add<SmbusController>(board, base, pci);
  controller.DeviceFaults().Load(section, "smbus");
}

// The firmware hold's timing, the transaction count and the attached targets are not saved.
void SmbusController::SaveVolatile(nlohmann::json& state) const {
  state = {{"status", status_}, {"control", control_}, {"command", command_}, {"address", address_},
           {"data0", data0_},   {"data1", data1_},     {"aux", aux_},         {"in_use", in_use_}};
}

// Registers are set directly, so restoring a control value with the start bit does not run a
// transaction.
void SmbusController::LoadVolatile(const nlohmann::json& state) {
  for (auto [key, reg] : {std::pair{"status", &status_},
                          {"control", &control_},
                          {"command", &command_},
                          {"address", &address_},
                          {"data0", &data0_},
                          {"data1", &data1_},
                          {"aux", &aux_}})
    *reg = static_cast<uint8_t>(StateNumber(state, key, 0xFF));
  in_use_ = state.at("in_use").get<bool>();
}

}  // namespace vexasim
