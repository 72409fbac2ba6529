// The firmware's side of the ACPI global lock. The lock word is the dword at
// offset 16 of the FACS (bit 0 pending, bit 1 owned); GBL_EN is bit 5 of the
// PM1a enable register (bit 21 of the dword at the PM1a event block). The
// firmware may own the lock for a while or for ever; an OS that finds it
// owned sets the pending bit, and when it releases a lock whose pending bit
// was set it signals the firmware through GBL_EN (PM1a+2 bit 5), the GBL_STS
// status byte (PM1a bit 5) and the chipset's BIOS_RLS bit (PM1a+0x30 bit 7).
//
// Section "global_lock": "enabled" (GBL_EN set by the firmware) and
// "enable_after_ms" (set only after that much virtual time). Fault knobs
// ("faults"): "stuck_semaphore": ms | -1, the firmware holds the lock from
// the start for that long (-1: for ever); FirmwareHold and
// FirmwareHoldForever set the same from a test.
#pragma once

#include <cstdint>
#include <vector>

#include "board/board.h"

namespace vexasim {

class AcpiTables;

class GlobalLock : public Device, public PortDevice {
 public:
  static constexpr uint32_t kLockOffset = 16;
  static constexpr uint32_t kPending = 0x1;
  static constexpr uint32_t kOwned = 0x2;
  static constexpr uint16_t kGblEn = 0x20;   // PM1 enable, bit 5
  static constexpr uint16_t kGblSts = 0x20;  // PM1 status, bit 5
  static constexpr uint8_t kBiosRls = 0x80;  // SMI control, bit 7
  static constexpr uint16_t kSmiControlOffset = 0x30;

  // One of the three release-signal writes, as the firmware saw it.
  enum class Signal { kGlobalLockEnable, kGlobalLockStatus, kBiosRelease };
  struct SignalRecord {
    Signal signal;
    uint64_t time_ms;
  };

  // The "global_lock" section of a board description, read once.
  struct Description {
    bool enabled = true;           // the firmware sets GBL_EN
    uint64_t enable_after_ms = 0;  // only after this much virtual time
  };
  static Description Describe(const nlohmann::json& section);

  GlobalLock(Board& board, AcpiTables& acpi);
  ~GlobalLock() override;

  const char* Name() const override { return "global-lock"; }

  // GBL_EN as the firmware set it; `after_ms` > 0 sets it only once that much
  // virtual time has passed.
  void SetEnabled(bool enabled, uint64_t after_ms = 0);
  bool Enabled() const { return (enable_ & kGblEn) != 0; }

  // The firmware takes the lock (it must be free) and gives it back after
  // `ms` of virtual time, or never.
  bool FirmwareAcquire();
  void FirmwareHold(uint64_t ms);
  void FirmwareHoldForever();
  // The firmware gives the lock back; with the pending bit set it raises
  // GBL_STS so that the OS tries again.
  void FirmwareRelease();
  // The firmware wants the lock for `hold_ms`: it takes it when free, and
  // otherwise sets the pending bit and takes it once the OS signals the
  // release (BIOS_RLS).
  void FirmwareRequest(uint64_t hold_ms);
  bool FirmwareWaiting() const { return waiting_; }

  uint32_t LockWord() const;
  // The lock is owned, and not by the firmware.
  bool HeldByOs() const;
  void SetLockWord(uint32_t value);
  const std::vector<SignalRecord>& Signals() const { return signals_; }
  size_t FirmwareReleases() const { return firmware_releases_; }
  uint16_t Status() const { return status_; }

  uint32_t PortRead(uint16_t port, uint32_t size) override;
  void PortWrite(uint16_t port, uint32_t value, uint32_t size) override;

 private:
  uint32_t* Word() const;
  uint8_t ReadByte(uint16_t offset) const;
  void WriteByte(uint16_t offset, uint8_t value);

  Board& board_;
  uint64_t facs_;
  mutable uint32_t* word_ = nullptr;
  uint16_t base_;
  uint16_t status_ = 0;
  uint16_t enable_ = 0;
  uint32_t smi_control_ = 0x0000200B;  // GBL_SMI_EN, EOS and APMC_EN as firmware leaves them
  uint64_t hold_generation_ = 0;
  std::vector<SignalRecord> signals_;
  size_t firmware_releases_ = 0;
  bool waiting_ = false;
  bool firmware_owns_ = false;
  uint64_t waiting_hold_ms_ = 0;
};

}  // namespace vexasim
