// SMBus host access: the chipset's SMBus host controller, driven through its
// I/O ports. Single byte and word transactions to a device, addressed by its
// 7-bit address and a register (command) number.
#pragma once

#include <stdint.h>

namespace vexa {

// Result of a transaction that failed or did not complete; callers treat any
// result with bit 31 set as a failure.
constexpr uint32_t kSmbusFailed = 0x80000007u;
// What a failed read returns (the data is 0).
constexpr uint32_t kSmbusReadFailed = 0x80000000u;

constexpr bool SmbusOk(uint32_t result) {
  return (result & 0x80000000u) == 0;
}

// Controller registers, offsets from the I/O base.
constexpr uint32_t kSmbusHostStatus = 0x00;
constexpr uint32_t kSmbusHostControl = 0x02;
constexpr uint32_t kSmbusHostCommand = 0x03;
constexpr uint32_t kSmbusSlaveAddress = 0x04;
constexpr uint32_t kSmbusHostData0 = 0x05;
constexpr uint32_t kSmbusHostData1 = 0x06;
constexpr uint32_t kSmbusAuxControl = 0x0D;

// Host status bits; every bit is cleared by writing 1.
constexpr uint8_t kSmbusStatusDone = 0x02;
constexpr uint8_t kSmbusStatusDeviceError = 0x04;
constexpr uint8_t kSmbusStatusBusError = 0x08;
constexpr uint8_t kSmbusStatusFailed = 0x10;
constexpr uint8_t kSmbusStatusInUse = 0x40;
constexpr uint8_t kSmbusStatusByteDone = 0x80;

// Host control: protocol in bits 4:2, start in bit 6.
constexpr uint8_t kSmbusProtocolByteData = 0x08;
constexpr uint8_t kSmbusProtocolWordData = 0x0C;
constexpr uint8_t kSmbusStart = 0x40;

// The controller's I/O base, 0 until it is found. Looked up on the first
// transaction and kept; a lookup that found nothing is repeated next time.
extern uint16_t SmbusBase;

// One transaction on the controller at `base`: `addressByte` is the 7-bit
// address shifted left by one, bit 0 set for a read. `count` data bytes (1 or
// 2) go from or to `data`. Returns 0 or kSmbusFailed; the controller is
// released whatever the outcome.
uint32_t SmbusTransaction(uint16_t base, uint8_t addressByte, uint8_t reg, uint8_t protocol,
                          uint32_t count, uint8_t* data);

// Bits 7:0 the byte read, bits 31:8 the status's; kSmbusReadFailed when the
// transaction failed, kSmbusFailed when there is no controller.
uint32_t SmbusReadByte(uint8_t address, uint8_t reg);
uint32_t SmbusWriteByte(uint8_t address, uint8_t reg, uint32_t value);
// Bits 15:0 the word read, bits 31:16 the status's; kSmbusReadFailed on failure.
uint32_t SmbusReadWord(uint8_t address, uint8_t reg);
uint32_t SmbusWriteWord(uint8_t address, uint8_t reg, uint32_t value);

// The registers one setting spans on a device, in the order they are written:
// `SmbusRegs{0x0D, 0x0E}`.
struct SmbusRegs {
  uint8_t regs[4] = {};
  uint8_t count = 0;

  constexpr SmbusRegs() = default;
  template <typename... R>
  constexpr SmbusRegs(R... r) : regs{static_cast<uint8_t>(r)...}, count(sizeof...(R)) {
    static_assert(sizeof...(R) <= 4);
  }
};

// How far an access to a register got.
enum class SmbusStep : uint8_t {
  kDone,
  kReadFailed,   // nothing was written; the value is 0
  kWriteFailed,  // the value is what the write tried to put in
};

// An access to a register of an SMBus device, as a byte (uint8_t) or a word
// (uint16_t).
template <typename T>
struct SmbusRegResult {
  SmbusStep step;
  T value;  // the register's contents read, or what was written
  bool ok() const { return step == SmbusStep::kDone; }
};

template <typename T>
SmbusRegResult<T> SmbusReadReg(uint8_t address, uint8_t reg);
template <typename T>
SmbusRegResult<T> SmbusWriteReg(uint8_t address, uint8_t reg, T value);
// Register = (read & keep) | bits. A failed read writes nothing (the bits to
// keep are unknown) and gives 0, whatever the low bits of the failure code.
// With keep 0 nothing of the old contents survives and the register is
// written without a read: the regulator tuning sequences write such registers
// blind, while the rail and PMIC items read before every merge; those always
// keep some bits, so they still read first.
template <typename T>
SmbusRegResult<T> SmbusMergeReg(uint8_t address, uint8_t reg, T keep, T bits);

extern template SmbusRegResult<uint8_t> SmbusReadReg<uint8_t>(uint8_t, uint8_t);
extern template SmbusRegResult<uint16_t> SmbusReadReg<uint16_t>(uint8_t, uint8_t);
extern template SmbusRegResult<uint8_t> SmbusWriteReg<uint8_t>(uint8_t, uint8_t, uint8_t);
extern template SmbusRegResult<uint16_t> SmbusWriteReg<uint16_t>(uint8_t, uint8_t, uint16_t);
extern template SmbusRegResult<uint8_t> SmbusMergeReg<uint8_t>(uint8_t, uint8_t, uint8_t, uint8_t);
extern template SmbusRegResult<uint16_t> SmbusMergeReg<uint16_t>(uint8_t, uint8_t, uint16_t,
                                                                 uint16_t);

}  // namespace vexa
