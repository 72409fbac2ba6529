// The chipset's SMBus host controller: eight-bit I/O registers at the base
// that PCI function 0:31.4 publishes in its register 0x20, and one target
// model per 7-bit device address behind it.
//
// Host status (base + 0): bit 0 busy, bit 1 completion, bit 2 device error,
// bit 3 bus error, bit 4 failed, bit 6 in-use semaphore, bit 7 byte done;
// writing 1 clears a bit (bit 0 is read-only). A status read that finds the
// semaphore free takes it; writing bit 6 gives it back. Writing host control
// (base + 2) with bit 6 set starts the transaction described by host command
// (3), the address byte (4) and host data 0/1 (5, 6); bits 4:2 of host
// control select the protocol (2 byte data, 3 word data). Auxiliary control
// is at base + 0x0D. The registers answer only while the I/O decode of the
// controller's PCI function (command register bit 0) is on: with it off the
// ports read all ones and writes go nowhere.
//
// Faults (the "smbus" section): "bus_error" (every transaction ends with a
// bus error), "never_completes" (a started transaction stays busy),
// "stuck_semaphore": ms | -1 (the firmware holds the in-use semaphore for
// that long from the first status read, or for ever).
//
// Decoded records ("smbus"): one per started transaction. `op` is
// kSmbusReadByte..kSmbusWriteWord, with kSmbusNotDone added when the
// transaction failed; `address` the 7-bit device address, `extra` the
// register, `value` the data written or read (0 for a failed read), `size`
// the data bytes.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "board/board.h"

namespace vexasim {

class PciHost;

constexpr uint32_t kSmbusReadByte = 1;
constexpr uint32_t kSmbusWriteByte = 2;
constexpr uint32_t kSmbusReadWord = 3;
constexpr uint32_t kSmbusWriteWord = 4;
constexpr uint32_t kSmbusNotDone = 0x80;

// A device on the bus. Each operation answers false when the device does not
// acknowledge (the controller then reports a device error).
class SmbusTarget {
 public:
  virtual ~SmbusTarget() = default;
  virtual bool ReadByte(uint8_t reg, uint8_t* value) = 0;
  virtual bool WriteByte(uint8_t reg, uint8_t value) = 0;
  virtual bool ReadWord(uint8_t reg, uint16_t* value) = 0;
  virtual bool WriteWord(uint8_t reg, uint16_t value) = 0;
};

// The section of a device on the bus ("vr_controller", or one address of
// "pmic"), read once.
struct SmbusTargetDescription {
  bool present = true;
  std::map<uint8_t, uint16_t> registers;  // bytes; the MPS2940's are words
  Faults faults;                          // its fault knobs, parsed
};
// `present` is the board's default for the device.
SmbusTargetDescription DescribeSmbusTarget(const nlohmann::json& section, bool present);
// The devices of a section with one per 7-bit address ("pmic"), by address;
// an address the section leaves out gets the defaults.
std::map<uint8_t, SmbusTargetDescription> DescribeSmbusTargets(const nlohmann::json& section,
                                                               std::span<const uint8_t> addresses,
                                                               bool present);

// A device with 256 byte registers, loaded from the "registers" object of its
// section ({"0x1D": "0x40"}). Word transfers use the register and the next
// one (low byte first).
//
// Faults: "absent" (acknowledges nothing), "nack_reads": [reg, ...] (reads
// of these registers are not acknowledged; writes are).
struct RegisterDefault {
  uint8_t reg;
  uint8_t value;
};

class SmbusRegisterDevice : public Device, public SmbusTarget {
 public:
  // Registers not in `defaults` read 0 until written.
  explicit SmbusRegisterDevice(uint8_t address, std::span<const RegisterDefault> defaults = {})
      : address_(address) {
    for (const RegisterDefault& d : defaults) regs_[d.reg] = d.value;
  }
  uint8_t Address() const { return address_; }
  uint8_t Reg(uint8_t reg) const { return regs_[reg]; }
  void SetReg(uint8_t reg, uint8_t value) { regs_[reg] = value; }
  // Takes the described registers and faults and puts the device on the
  // board's controller.
  void Connect(Board& board, const SmbusTargetDescription& description);

  bool ReadByte(uint8_t reg, uint8_t* value) override;
  bool WriteByte(uint8_t reg, uint8_t value) override;
  bool ReadWord(uint8_t reg, uint16_t* value) override;
  bool WriteWord(uint8_t reg, uint16_t value) override;

  // {"registers": {"0x00": byte, ..., "0xFF": byte}}, under "name 0x49".
  void SaveVolatile(nlohmann::json& state) const override;
  void LoadVolatile(const nlohmann::json& state) override;
  std::string VolatileKey() const override { return std::string(Name()) + " " + HexKey(address_); }

 protected:
  bool Answers(uint8_t reg, bool read) const;

 private:
  uint8_t address_;
  uint8_t regs_[256] = {};
};

// The register device of model T at 7-bit `address`, or null.
template <typename T>
T* FindSmbusDevice(const Board& board, uint8_t address) {
  for (const auto& d : board.Devices())
    if (auto* t = dynamic_cast<T*>(d.get()); t != nullptr && t->Address() == address) return t;
  return nullptr;
}

// Gives the device its described faults and puts it on the board's
// controller (when the board has one).
void ConnectSmbusDevice(Board& board, uint8_t address, SmbusTarget& target, Device& device,
                        const SmbusTargetDescription& description);

class SmbusController : public Device, public PortDevice {
 public:
  static constexpr uint8_t kPciDevice = 31;
  static constexpr uint8_t kPciFunction = 4;
  static constexpr uint16_t kBarOffset = 0x20;
  static constexpr uint16_t kRegisterCount = 0x10;

  // `pci` (null: a board without the configuration window) holds the
  // controller's command register.
  SmbusController(Board& board, uint16_t base, PciHost* pci);
  // The "smbus" section of a board description, read once.
  struct Description {
    bool present = true;
    uint16_t base = 0xEFA0;  // the I/O base, 16-byte aligned
  };
  static Description Describe(const nlohmann::json& section);
  const char* Name() const override { return "smbus"; }
  uint16_t Base() const { return base_; }

  // Puts `target` at 7-bit `address` (the board owns it).
  void Attach(uint8_t address, SmbusTarget* target) { targets_[address] = target; }
  void Detach(uint8_t address) { targets_.erase(address); }
  SmbusTarget* TargetAt(uint8_t address) const;

  // Whether the plug-in's side holds the in-use semaphore.
  bool InUse() const { return in_use_; }
  uint32_t Started() const { return started_; }

  uint32_t PortRead(uint16_t port, uint32_t size) override;
  void PortWrite(uint16_t port, uint32_t value, uint32_t size) override;

  // The host registers and whether the plug-in's side holds the semaphore.
  void SaveVolatile(nlohmann::json& state) const override;
  void LoadVolatile(const nlohmann::json& state) override;

 private:
  bool Decodes() const;
  bool FirmwareHoldsSemaphore();
  void Start();

  Board& board_;
  uint16_t base_;
  PciHost* pci_;
  uint8_t status_ = 0;
  uint8_t control_ = 0;
  uint8_t command_ = 0;
  uint8_t address_ = 0;
  uint8_t data0_ = 0;
  uint8_t data1_ = 0;
  uint8_t aux_ = 0x03;  // as the firmware leaves it
  bool in_use_ = false;
  bool firmware_hold_started_ = false;
  uint64_t firmware_hold_until_ = 0;
  uint32_t started_ = 0;
  std::map<uint8_t, SmbusTarget*> targets_;
};

}  // namespace vexasim
