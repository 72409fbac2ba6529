// Small hardware access operations over the I/O driver library: ports, MSRs,
// CPUID, physical memory through a temporary page mapping, PCI Express
// configuration space, the integrated-graphics probes, a busy-wait delay and
// byte helpers.
#pragma once

#include <stdint.h>

namespace vexa {

// Result of a memory or configuration access whose page cannot be mapped.
constexpr uint32_t kErrorMapFailed = 0x80000002u;

// PCI Express enhanced configuration window of the chipset.
constexpr uint32_t kPcieConfigBase = 0xC0000000u;

uint8_t ReadPortByte(uint32_t port);
uint32_t ReadPortDword(uint32_t port);
void WritePortByte(uint32_t port, uint8_t value);

void ReadMsr(uint32_t index, uint64_t* out);
void WriteMsr(uint32_t index, uint64_t value);
// The MSR's value, or 0 when the driver reads none.
inline uint64_t MsrValue(uint32_t index) {
  uint64_t value = 0;
  ReadMsr(index, &value);
  return value;
}
void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx,
           uint32_t* edx);

uint32_t ReadPhys8(uint32_t address, uint8_t* out);
uint32_t ReadPhys16(uint32_t address, uint16_t* out);
uint32_t ReadPhys32(uint32_t address, uint32_t* out);
uint32_t WritePhys8(uint32_t address, uint8_t value);
uint32_t WritePhys16(uint32_t address, uint16_t value);
uint32_t WritePhys32(uint32_t address, uint32_t value);

constexpr uint32_t PcieConfigAddress(uint8_t bus, uint8_t device, uint8_t function,
                                     uint16_t offset) {
  return kPcieConfigBase | uint32_t{bus} << 20 | uint32_t{device & 0x1Fu} << 15 |
         uint32_t{function & 0x07u} << 12 | (offset & 0xFFFu);
}

uint32_t PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t* out);
uint32_t PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t* out);
uint32_t PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t* out);
uint32_t PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t value);
uint32_t PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t value);
uint32_t PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t value);

void ProbeIgdEnabled(uint8_t* out);
void ReadIgdVendorId(uint16_t* out);

void DelayMs(uint32_t ms);

uint32_t WideLength(const char16_t* text);
int32_t FindBytePattern(const uint8_t* data, uint32_t length, const char16_t* pattern);
uint32_t CompareBytes(const void* a, const void* b, uint32_t n);
void CopyBytes(void* destination, const void* source, uint32_t n);
void* FillBytes(void* buffer, uint8_t value, uint32_t n);

}  // namespace vexa
