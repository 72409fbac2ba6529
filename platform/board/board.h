// The simulated board: clock, physical memory, port space, MSR file and CPUID
// results, the device models attached to them, and the state that the system
// stand-in exposes (debug output, firmware tables). The stand-in libraries
// (HWIO, kernel32, ITMHOST) act on the current board.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "access_log.h"
#include "clock.h"
#include "faults.h"
#include "physical_memory.h"
#include "port_bus.h"

namespace vexasim {

class Board;

// A chip of the board. Devices own their registers and react to accesses.
// Their state comes in two kinds: non-volatile contents (flash, variables,
// CMOS), which survive a restart, and volatile registers, which a restart
// sets back to the board description's.
class Device {
 public:
  virtual ~Device() = default;
  virtual const char* Name() const = 0;
  virtual void SaveState(nlohmann::json& state) const { (void)state; }
  virtual void LoadState(const nlohmann::json& state) { (void)state; }

  // The registers, every one of them, as an object whose keys are always the
  // same; LoadVolatile takes such an object back (and throws
  // std::invalid_argument, naming the key, for a value out of its range).
  virtual void SaveVolatile(nlohmann::json& state) const { (void)state; }
  virtual void LoadVolatile(const nlohmann::json& state) { (void)state; }
  // Where the registers go in the board's volatile state: the name, with the
  // bus address for chips of one model on several addresses.
  virtual std::string VolatileKey() const { return Name(); }

  // The device's fault knobs (faults.h); installers load them from the
  // device's section of the board description.
  Faults& DeviceFaults() { return faults_; }
  const Faults& DeviceFaults() const { return faults_; }

 private:
  Faults faults_;
};

// Device that also owns some MSRs (the overclocking mailbox, for instance).
class MsrDevice {
 public:
  virtual ~MsrDevice() = default;
  virtual uint64_t MsrRead(uint32_t index) = 0;
  virtual void MsrWrite(uint32_t index, uint64_t value) = 0;
};

struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};

class Board {
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  VirtualClock& Clock() { return clock_; }
  AccessLog& Log() { return log_; }
  PhysicalMemory& Memory() { return memory_; }
  PortBus& Ports() { return ports_; }

  // Adds a device the board owns; returns it for further setup.
  template <typename T, typename... Args>
  T& Add(Args&&... args) {
    auto device = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *device;
    devices_.push_back(std::move(device));
    return ref;
  }
  template <typename T>
  T* Find() const {
    for (const auto& d : devices_)
      if (auto* t = dynamic_cast<T*>(d.get())) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Device>>& Devices() const { return devices_; }

  // --- the driver's operations, as the HWIO stand-in calls them ---
  uint32_t PortRead(uint16_t port, uint32_t size);
  void PortWrite(uint16_t port, uint32_t value, uint32_t size);
  void PortWriteWithRegisters(uint16_t port, uint32_t value, const SmiRegisters& regs);
  uint64_t MsrRead(uint32_t index);
  void MsrWrite(uint32_t index, uint64_t value);
  CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf);

  // --- plain register files ---
  void SetMsr(uint32_t index, uint64_t value) { msrs_[index] = value; }
  uint64_t Msr(uint32_t index) const;
  void AttachMsr(uint32_t first, uint32_t last, MsrDevice* device);
  void SetCpuid(uint32_t leaf, uint32_t subleaf, CpuidResult result) {
    cpuid_[{leaf, subleaf}] = result;
  }

  // --- the system stand-in's state ---
  uint32_t ReadTickCount();
  void SleepMs(uint32_t ms);
  void DebugOutput(const char* text);
  const std::vector<std::string>& DebugLines() const { return debug_; }
  void ClearDebug() { debug_.clear(); }
  void SetEchoDebug(bool echo) { echo_debug_ = echo; }
  // Whether the system offers GetSystemFirmwareTable, and who answers it.
  bool firmware_table_function = true;
  std::function<uint32_t(uint32_t provider, uint32_t table, void* buffer, uint32_t size)>
      firmware_tables;

  // --- saved state, as JSON: the non-volatile sections (variables, flash,
  // CMOS) and, for the whole board, the volatile section "volatile" ---
  enum class StateParts { kNonVolatile, kWhole };
  void SaveState(nlohmann::json& state, StateParts parts = StateParts::kNonVolatile) const;
  void LoadState(const nlohmann::json& state);
  // LoadState for a state read from a file: refused (false, `error` naming
  // the section and field) when it is not this board's state: not an object,
  // another format, an unknown section or a wrongly typed field. A state of
  // the first format has no volatile section: the board stays as powered on.
  // With kNonVolatile the volatile section is checked but not loaded.
  bool LoadStateChecked(const nlohmann::json& state, std::string* error,
                        StateParts parts = StateParts::kNonVolatile);

  // --- volatile state: the clock, the MSR file and every device's
  // registers, as far as they differ from the board as described ---
  void SaveVolatile(nlohmann::json& state) const;
  // Sets the registers back to the description's, then applies `state` (an
  // empty object only resets them; the clock only moves forward). Refused,
  // with the path of the first unknown device or register or bad value, with
  // the board left as it was.
  bool LoadVolatile(const nlohmann::json& state, std::string* error);
  // Takes the registers as they are now as the board's described ones, which
  // the volatile state is told apart from (BuildBoard calls it once the
  // devices are built, before any state is loaded).
  void KeepRegistersAsDescribed();
  // The whole board's state in a file.
  bool SaveStateFile(const std::string& path, std::string* error) const;
  bool LoadStateFile(const std::string& path, std::string* error);

 private:
  VirtualClock clock_;
  AccessLog log_;
  PhysicalMemory memory_;
  PortBus ports_;
  std::map<uint32_t, uint64_t> msrs_;
  struct MsrClaim {
    uint32_t first, last;
    MsrDevice* device;
  };
  std::vector<MsrClaim> msr_claims_;
  std::map<std::pair<uint32_t, uint32_t>, CpuidResult> cpuid_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::vector<std::string> debug_;
  bool echo_debug_ = false;
  // Every register of the board as described; a board put together by hand
  // takes its registers as first asked for.
  mutable std::unique_ptr<nlohmann::json> described_volatile_;
  void SaveFullVolatile(nlohmann::json& state) const;
  const nlohmann::json& DescribedVolatile() const;
};

// Keys and values of volatile state: a register number as "0x1D" (at least
// `digits` hexadecimal digits), and the number under `key` of the object at
// `within`, refused above `max` with its path ("registers.0x1D").
std::string HexKey(uint64_t value, int digits = 2);
uint64_t HexIndex(const std::string& key);
uint64_t StateNumber(const nlohmann::json& object, const std::string& key, uint64_t max,
                     const std::string& within = "");
// A file of byte registers numbered from `first`, as {"0x30": byte, ...}.
nlohmann::json ByteRegisters(std::span<const uint8_t> bytes, uint64_t first = 0);
void LoadByteRegisters(const nlohmann::json& object, std::span<uint8_t> bytes,
                       const std::string& within, uint64_t first = 0);

// The board the stand-in libraries act on. Created as the reference board on
// first use unless a test or tool installed another one.
Board& CurrentBoard();
// Installs `board` as the current one and returns the previous one.
std::unique_ptr<Board> InstallBoard(std::unique_ptr<Board> board);

}  // namespace vexasim
