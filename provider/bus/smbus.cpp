#include "bus/smbus.h"

#include "hwaccess/hwio.h"
#include "hwaccess/primitives.h"

namespace vexa {

uint16_t SmbusBase = 0;

namespace {

// Bus 0 of the PCI Express configuration window, and the controller's I/O
// base address register in it (device 31, function 4, register 0x20).
constexpr uint32_t kBus0Bytes = 0x100000;
constexpr uint32_t kSmbusBarOffset = 0xFC020;
constexpr uint16_t kNoFunction = 0xFFFF;

constexpr uint32_t kClaimAttempts = 1000;
constexpr uint32_t kClaimWaitMs = 1;
constexpr uint32_t kCompletionPolls = 0x6000;
constexpr uint32_t kSettlePolls = 0x4000 - 1;
// Reading this unused port takes about a microsecond.
constexpr uint32_t kDelayPort = 0xED;

constexpr uint8_t kClearAllButInUse = 0xBF;
constexpr uint8_t kCompletionBits = 0x9E;
constexpr uint8_t kErrorBits = 0x1C;
constexpr uint8_t kSettleBits = 0x1E;

uint16_t FindSmbusBase() {
  uintptr_t handle = 0;
  void* window = MapPhysToLin(kPcieConfigBase, kBus0Bytes, &handle);
  if (window == nullptr) return 0;
  uint16_t bar = 0;
  CopyBytes(&bar, static_cast<uint8_t*>(window) + kSmbusBarOffset, sizeof bar);
  UnmapPhysicalMemory(handle, window);
  // An absent function reads as all ones: no controller.
  if (bar == kNoFunction) return 0;
  return static_cast<uint16_t>(bar & ~0xFu);
}

uint16_t Base() {
  if (SmbusBase == 0) SmbusBase = FindSmbusBase();
  return SmbusBase;
}

uint8_t ReadStatus(uint16_t base) {
  return ReadPortByte(base + kSmbusHostStatus);
}

}  // namespace

uint32_t SmbusTransaction(uint16_t base, uint8_t addressByte, uint8_t reg, uint8_t protocol,
                          uint32_t count, uint8_t* data) {
  // Firmware may hold the in-use semaphore; after the claim budget the
  // transaction goes ahead anyway.
  for (uint32_t i = 0; i < kClaimAttempts; ++i) {
    if ((ReadStatus(base) & kSmbusStatusInUse) == 0) break;
    DelayMs(kClaimWaitMs);
  }
  ReadStatus(base);  // takes the semaphore
  WritePortByte(base + kSmbusHostStatus, kClearAllButInUse);

  WritePortByte(base + kSmbusHostCommand, reg);
  WritePortByte(base + kSmbusSlaveAddress, addressByte);
  const bool read = (addressByte & 1) != 0;
  if (!read) {
    WritePortByte(base + kSmbusHostData0, data[0]);
    if (count > 1) WritePortByte(base + kSmbusHostData1, data[1]);
  }
  WritePortByte(base + kSmbusHostControl, protocol);
  WritePortByte(base + kSmbusHostControl, static_cast<uint8_t>(protocol | kSmbusStart));

  uint8_t status = 0;
  for (uint32_t i = 0; i < kCompletionPolls; ++i) {
    ReadPortByte(kDelayPort);
    status = ReadStatus(base);
    if (status & kCompletionBits) break;
  }
  const bool ok = (status & kSmbusStatusDone) != 0 && (status & kErrorBits) == 0;
  if (ok && read) {
    data[0] = ReadPortByte(base + kSmbusHostData0);
    if (count > 1) data[1] = ReadPortByte(base + kSmbusHostData1);
  }

  for (uint32_t i = 0; i < kSettlePolls; ++i)
    if (ReadStatus(base) & kSettleBits) break;
  WritePortByte(base + kSmbusHostStatus, kClearAllButInUse);

  const uint8_t aux = ReadPortByte(base + kSmbusAuxControl);
  WritePortByte(base + kSmbusAuxControl, static_cast<uint8_t>(aux & ~1u));
  WritePortByte(base + kSmbusHostStatus, kSmbusStatusInUse);
  return ok ? 0 : kSmbusFailed;
}

namespace {

// Runs one transaction on the discovered controller; without one no port is
// touched.
uint32_t Transfer(uint8_t address, uint8_t reg, bool read, uint32_t count, uint8_t* data) {
  const uint16_t base = Base();
  if (base == 0) return kSmbusFailed;
  const uint8_t addressByte = static_cast<uint8_t>((address << 1) | (read ? 1 : 0));
  const uint8_t protocol = count == 2 ? kSmbusProtocolWordData : kSmbusProtocolByteData;
  return SmbusTransaction(base, addressByte, reg, protocol, count, data);
}

}  // namespace

uint32_t SmbusReadByte(uint8_t address, uint8_t reg) {
  if (Base() == 0) return kSmbusFailed;
  uint8_t data[2] = {0, 0};
  const uint32_t status = Transfer(address, reg, true, 1, data);
  if (!SmbusOk(status)) return kSmbusReadFailed;
  return (status & 0xFFFFFF00u) | data[0];
}

uint32_t SmbusWriteByte(uint8_t address, uint8_t reg, uint32_t value) {
  uint8_t data[2] = {static_cast<uint8_t>(value & 0xFF), 0};
  return Transfer(address, reg, false, 1, data);
}

uint32_t SmbusReadWord(uint8_t address, uint8_t reg) {
  if (Base() == 0) return kSmbusFailed;
  uint8_t data[2] = {0, 0};
  const uint32_t status = Transfer(address, reg, true, 2, data);
  if (!SmbusOk(status)) return kSmbusReadFailed;
  return (status & 0xFFFF0000u) | uint32_t{data[1]} << 8 | data[0];
}

uint32_t SmbusWriteWord(uint8_t address, uint8_t reg, uint32_t value) {
  uint8_t data[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
  return Transfer(address, reg, false, 2, data);
}

template <typename T>
SmbusRegResult<T> SmbusReadReg(uint8_t address, uint8_t reg) {
  const uint32_t r = sizeof(T) == 1 ? SmbusReadByte(address, reg) : SmbusReadWord(address, reg);
  // Without a controller the failure code's low bits are not data.
  if (!SmbusOk(r)) return {SmbusStep::kReadFailed, 0};
  return {SmbusStep::kDone, static_cast<T>(r)};
}

template <typename T>
SmbusRegResult<T> SmbusWriteReg(uint8_t address, uint8_t reg, T value) {
  const uint32_t r =
      sizeof(T) == 1 ? SmbusWriteByte(address, reg, value) : SmbusWriteWord(address, reg, value);
  return {SmbusOk(r) ? SmbusStep::kDone : SmbusStep::kWriteFailed, value};
}

template <typename T>
SmbusRegResult<T> SmbusMergeReg(uint8_t address, uint8_t reg, T keep, T bits) {
  if (keep == 0) return SmbusWriteReg<T>(address, reg, bits);
  const SmbusRegResult<T> old = SmbusReadReg<T>(address, reg);
  if (!old.ok()) return old;
  return SmbusWriteReg<T>(address, reg, static_cast<T>((old.value & keep) | bits));
}

template SmbusRegResult<uint8_t> SmbusReadReg<uint8_t>(uint8_t, uint8_t);
template SmbusRegResult<uint16_t> SmbusReadReg<uint16_t>(uint8_t, uint8_t);
template SmbusRegResult<uint8_t> SmbusWriteReg<uint8_t>(uint8_t, uint8_t, uint8_t);
template SmbusRegResult<uint16_t> SmbusWriteReg<uint16_t>(uint8_t, uint8_t, uint16_t);
template SmbusRegResult<uint8_t> SmbusMergeReg<uint8_t>(uint8_t, uint8_t, uint8_t, uint8_t);
template SmbusRegResult<uint16_t> SmbusMergeReg<uint16_t>(uint8_t, uint8_t, uint16_t, uint16_t);

}  // namespace vexa
