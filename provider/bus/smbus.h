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

// One transaction on the controller at `base`: `address_byte` is the 7-bit
// address shifted left by one, bit 0 set for a read. `count` data bytes (1 or
// 2) go from or to `data`. Returns 0 or kSmbusFailed; the controller is
// released whatever the outcome.
uint32_t SmbusTransaction(uint16_t base, uint8_t address_byte, uint8_t reg, uint8_t protocol,
                          uint32_t count, uint8_t* data);

// Bits 7:0 the byte read, bits 31:8 the status's; kSmbusReadFailed when the
// transaction failed, kSmbusFailed when there is no controller.
uint32_t SmbusReadByte(uint8_t address, uint8_t reg);
uint32_t SmbusWriteByte(uint8_t address, uint8_t reg, uint32_t value);
// Bits 15:0 the word read, bits 31:16 the status's; kSmbusReadFailed on failure.
uint32_t SmbusReadWord(uint8_t address, uint8_t reg);
uint32_t SmbusWriteWord(uint8_t address, uint8_t reg, uint32_t value);

}  // namespace vexa
