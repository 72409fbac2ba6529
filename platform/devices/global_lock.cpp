/*
 * Plays the firmware's part in sharing the FACS lock word with the OS, and serves the PM1a and SMI
 * control ports used to signal a release. The lock word lives in board memory where the OS changes
 * it too, so firmware_owns_ records whether an owned bit is the firmware's. A request that finds
 * the lock owned sets the pending bit and waits; the BIOS_RLS write handled in WriteByte then
 * starts the hold, and a clock callback ends it.
 */
#include "devices/global_lock.h"

#include <nlohmann/json.hpp>

#include "devices/acpi_tables.h"
#include "devices/installers.h"

namespace vexasim {

// Claims two separate four-byte port ranges, at the event block and 0x30 above it, and lets the
// board's log ask who holds the lock.
GlobalLock::GlobalLock(Board& board, AcpiTables& acpi)
    : board_(board), facs_(acpi.FacsAddress()), base_(acpi.Pm1aEventBlock()) {
  board_.Ports().Attach(base_, static_cast<uint16_t>(base_ + 3), this);
  board_.Ports().Attach(static_cast<uint16_t>(base_ + kSmiControlOffset),
                        static_cast<uint16_t>(base_ + kSmiControlOffset + 3), this);
  board_.Log().lock_probe = [this] { return HeldByOs(); };
}

GlobalLock::~GlobalLock() {
  // The probe captures this, so it must not outlive the device.
  board_.Log().lock_probe = nullptr;
}

bool GlobalLock::HeldByOs() const {
  return (LockWord() & kOwned) != 0 && !firmware_owns_;
}

// Looked at on every access the board records (whether the OS holds the
// lock): the FACS stays where the tables put it, so its place is found once.
uint32_t* GlobalLock::Word() const {
  // Only a successful translation is remembered; after a null result the next call tries again.
  if (word_ == nullptr)
    word_ = reinterpret_cast<uint32_t*>(board_.Memory().Translate(facs_ + kLockOffset, 4));
  return word_;
}

uint32_t GlobalLock::LockWord() const {
  uint32_t* w = Word();
  // Without a mapped FACS the lock reads as 0, that is, free.
  return w == nullptr ? 0 : __atomic_load_n(w, __ATOMIC_SEQ_CST);
}

void GlobalLock::SetLockWord(uint32_t value) {
  if (uint32_t* w = Word()) __atomic_store_n(w, value, __ATOMIC_SEQ_CST);
}

void GlobalLock::SetEnabled(bool enabled, uint64_t after_ms) {
  if (!enabled) {
    enable_ = static_cast<uint16_t>(enable_ & ~kGblEn);
    return;
  }
  if (after_ms == 0) {
    enable_ = static_cast<uint16_t>(enable_ | kGblEn);
    return;
  }
  board_.Clock().After(after_ms, [this] { enable_ = static_cast<uint16_t>(enable_ | kGblEn); });
}

bool GlobalLock::FirmwareAcquire() {
  const uint32_t word = LockWord();
  if (word & kOwned) return false;
  // Taking the lock drops a leftover pending bit: 0x1 becomes 0x2.
  SetLockWord((word & ~kPending) | kOwned);
  firmware_owns_ = true;
  return true;
}

// Each hold gets its own generation, so only the newest timer may release. After a hold of 100 ms
// and another of 500 ms, the first callback finds 1 against 2 and does nothing. The lock must be
// free or already the firmware's, as the result of FirmwareAcquire is not looked at.
void GlobalLock::FirmwareHold(uint64_t ms) {
  FirmwareAcquire();
  const uint64_t generation = ++hold_generation_;
  board_.Clock().After(ms, [this, generation] {
    if (generation == hold_generation_) FirmwareRelease();
  });
}

void GlobalLock::FirmwareHoldForever() {
  FirmwareAcquire();
  // Outdates the timer of an earlier timed hold, which would otherwise release the lock.
  ++hold_generation_;
}

void GlobalLock::FirmwareRelease() {
  const uint32_t word = LockWord();
  SetLockWord(word & ~(kPending | kOwned));
  firmware_owns_ = false;
  ++firmware_releases_;
  // Uses the word as it was before clearing: 0x3 raises GBL_STS, 0x2 releases silently.
  if (word & kPending) status_ = static_cast<uint16_t>(status_ | kGblSts);
}

// There is one waiting slot, so a second request made while waiting replaces the hold time of the
// first.
void GlobalLock::FirmwareRequest(uint64_t hold_ms) {
  const uint32_t word = LockWord();
  if ((word & kOwned) == 0) {
    FirmwareHold(hold_ms);
    return;
  }
  SetLockWord(word | kPending);
  waiting_ = true;
  waiting_hold_ms_ = hold_ms;
}

uint8_t GlobalLock::ReadByte(uint16_t offset) const {
  switch (offset) {
    case 0:
      return static_cast<uint8_t>(status_);
    case 1:
      return static_cast<uint8_t>(status_ >> 8);
    case 2:
      return static_cast<uint8_t>(enable_);
    case 3:
      return static_cast<uint8_t>(enable_ >> 8);
    default: {
      // Offsets below 0x30 wrap to large values, so one comparison rejects both sides: offset 4
      // gives 0xFFD4 and reads 0xFF.
      const uint16_t i = static_cast<uint16_t>(offset - kSmiControlOffset);
      return i < 4 ? static_cast<uint8_t>(smi_control_ >> (8 * i)) : 0xFF;
    }
  }
}

void GlobalLock::WriteByte(uint16_t offset, uint8_t value) {
  const uint64_t now = board_.Clock().NowMs();
  switch (offset) {
    case 0:
      // Status bits are write-one-to-clear.
      if (value & kGblSts) signals_.push_back({Signal::kGlobalLockStatus, now});
      status_ = static_cast<uint16_t>(status_ & ~value);
      return;
    case 1:
      status_ = static_cast<uint16_t>(status_ & ~(value << 8));
      return;
    case 2:
      if (value & kGblEn) signals_.push_back({Signal::kGlobalLockEnable, now});
      enable_ = static_cast<uint16_t>((enable_ & 0xFF00) | value);
      return;
    case 3:
      enable_ = static_cast<uint16_t>((enable_ & 0x00FF) | value << 8);
      return;
    default: {
      const uint16_t i = static_cast<uint16_t>(offset - kSmiControlOffset);
      if (i >= 4) return;
      uint8_t v = value;
      if (i == 0 && (v & kBiosRls)) {
        signals_.push_back({Signal::kBiosRelease, now});
        v = static_cast<uint8_t>(v & ~kBiosRls);  // self-clearing
        // The OS must clear the owned bit before it writes BIOS_RLS; otherwise the firmware keeps
        // waiting for a later write.
        if (waiting_ && (LockWord() & kOwned) == 0) {
          waiting_ = false;
          FirmwareHold(waiting_hold_ms_);
        }
      }
      // Replaces byte i alone and keeps the other three.
      smi_control_ = (smi_control_ & ~(0xFFu << (8 * i))) | uint32_t{v} << (8 * i);
      return;
    }
  }
}

uint32_t GlobalLock::PortRead(uint16_t port, uint32_t size) {
  const uint16_t offset = static_cast<uint16_t>(port - base_);
  uint32_t v = 0;
  for (uint32_t i = 0; i < size && i < 4; ++i)
    v |= uint32_t{ReadByte(static_cast<uint16_t>(offset + i))} << (8 * i);
  return v;
}

// Splits the access into bytes, lowest first, so any width reaches the same registers. A dword
// 0x00200000 written at the event block puts 0x20 into byte 2 and sets GBL_EN.
void GlobalLock::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  const uint16_t offset = static_cast<uint16_t>(port - base_);
  for (uint32_t i = 0; i < size && i < 4; ++i)
    WriteByte(static_cast<uint16_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
}

GlobalLock::Description GlobalLock::Describe(const nlohmann::json& section) {
  const Description defaults;
  return {.enabled = Described(section, "enabled", defaults.enabled),
          .enable_after_ms = Described(section, "enable_after_ms", defaults.enable_after_ms)};
}

void InstallGlobalLock(Board& board, const BoardConfig& config) {
  const nlohmann::json lock = SectionOf(config, "global_lock");
  if (DescribedAbsent(config, "global_lock")) return;
  auto* acpi = Dependency<AcpiTables>(board, config, "global_lock", "acpi");
  if (acpi == nullptr) return;
  auto& device = board.Add<GlobalLock>(board, *acpi);
  device.DeviceFaults().Load(lock, "global_lock");
  const GlobalLock::Description d = GlobalLock::Describe(lock);
  device.SetEnabled(d.enabled, d.enable_after_ms);
  // A negative value holds the lock for ever, a positive one for that many milliseconds, and 0
  // leaves it free.
  if (const int64_t hold = device.DeviceFaults().Number("stuck_semaphore"); hold < 0) {
    device.FirmwareHoldForever();
  } else if (hold > 0) {
    device.FirmwareHold(static_cast<uint64_t>(hold));
  }
}

}  // namespace vexasim
