/*
 * Thin wrappers turn the I/O driver's calls into port, MSR, CPUID, physical memory and PCI Express
 * configuration accesses, beside a delay and byte helpers that need no driver. A configuration
 * access becomes a physical address, then one short-lived mapping that is released before the call
 * returns. Memory and configuration calls report a failed mapping in their result, while port and
 * MSR calls drop the driver's status.
 */
#include "primitives.h"

#include <string.h>

#include "hwio.h"
#include "system_api.h"
#include "trace.h"

#ifdef _WIN32
#include <intrin.h>
#endif

namespace vexa {

uint8_t ReadPortByte(uint32_t port) {
  // The driver's status is ignored, so this zero is what the caller gets if the driver stores
  // nothing.
  uint32_t v = 0;
  GetPortVal(port, &v, 1);
  return static_cast<uint8_t>(v & 0xFF);
}

uint32_t ReadPortDword(uint32_t port) {
  uint32_t v = 0;
  GetPortVal(port, &v, 4);
  return v;
}

void WritePortByte(uint32_t port, uint8_t value) {
  SetPortVal(port, value, 1);
}

void ReadMsr(uint32_t index, uint64_t* out) {
  HWIO_ReadMSR(index, out);
}

void WriteMsr(uint32_t index, uint64_t value) {
  HWIO_WriteMSR(index, &value);
}

void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx,
           uint32_t* edx) {
  uint32_t r[4] = {0, 0, 0, 0};
#ifdef _WIN32
  int regs[4];
  __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
  for (int i = 0; i < 4; ++i) r[i] = static_cast<uint32_t>(regs[i]);
#else
  ExecuteCpuid(leaf, subleaf, &r[0], &r[1], &r[2], &r[3]);
#endif
  if (eax != nullptr) *eax = r[0];
  if (ebx != nullptr) *ebx = r[1];
  if (ecx != nullptr) *ecx = r[2];
  if (edx != nullptr) *edx = r[3];
}

namespace {

constexpr uint32_t kPageSize = 0x1000;

// Maps the 4 KiB page holding `address` and runs `access` on the bytes at the
// address. A value whose bytes run into the next page gets a mapping long
// enough to hold it, so nothing outside the mapping is touched.
template <typename T, typename Access>
uint32_t WithPhysPage(uint32_t address, Access access) {
  const uint32_t page = address & ~(kPageSize - 1);
  const uint32_t offset = address & (kPageSize - 1);
  // A 4-byte value at 0x1FFE gives page 0x1000, offset 0xFFE and length 0x1002, two bytes into the
  // next page.
  const uint32_t length =
      offset + sizeof(T) > kPageSize ? static_cast<uint32_t>(offset + sizeof(T)) : kPageSize;
  uintptr_t handle = 0;
  void* linear = MapPhysToLin(page, length, &handle);
  // On failure `access` does not run, so a read leaves the caller's output untouched.
  if (linear == nullptr) return kErrorMapFailed;
  access(static_cast<uint8_t*>(linear) + offset);
  UnmapPhysicalMemory(handle, linear);
  return 0;
}

template <typename T>
uint32_t ReadPhys(uint32_t address, T* out) {
  return WithPhysPage<T>(address, [out](uint8_t* p) { memcpy(out, p, sizeof(T)); });
}

template <typename T>
uint32_t WritePhys(uint32_t address, T value) {
  return WithPhysPage<T>(address, [value](uint8_t* p) { memcpy(p, &value, sizeof(T)); });
}

}  // namespace

uint32_t ReadPhys8(uint32_t address, uint8_t* out) {
  return ReadPhys(address, out);
}
uint32_t ReadPhys16(uint32_t address, uint16_t* out) {
  return ReadPhys(address, out);
}
uint32_t ReadPhys32(uint32_t address, uint32_t* out) {
  return ReadPhys(address, out);
}
uint32_t WritePhys8(uint32_t address, uint8_t value) {
  return WritePhys(address, value);
}
uint32_t WritePhys16(uint32_t address, uint16_t value) {
  return WritePhys(address, value);
}
uint32_t WritePhys32(uint32_t address, uint32_t value) {
  return WritePhys(address, value);
}

// Bus 0, device 2, function 0, offset 0 becomes 0xC0010000. The address helper keeps 5 bits of
// device, 3 of function and 12 of offset, so larger values lose their upper bits.
uint32_t PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t* out) {
  return ReadPhys8(PcieConfigAddress(bus, device, function, offset), out) ? kErrorMapFailed : 0;
}
uint32_t PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t* out) {
  return ReadPhys16(PcieConfigAddress(bus, device, function, offset), out) ? kErrorMapFailed : 0;
}
uint32_t PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t* out) {
  return ReadPhys32(PcieConfigAddress(bus, device, function, offset), out) ? kErrorMapFailed : 0;
}
uint32_t PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t value) {
  return WritePhys8(PcieConfigAddress(bus, device, function, offset), value) ? kErrorMapFailed : 0;
}
uint32_t PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                    uint16_t value) {
  return WritePhys16(PcieConfigAddress(bus, device, function, offset), value) ? kErrorMapFailed : 0;
}
uint32_t PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                    uint32_t value) {
  return WritePhys32(PcieConfigAddress(bus, device, function, offset), value) ? kErrorMapFailed : 0;
}

namespace {
// Host bridge (0:0.0) registers that gate the integrated graphics.
constexpr uint16_t kGraphicsControlReg = 0x50;  // bit 1: VGA disabled
constexpr uint16_t kDeviceEnableReg = 0x54;     // bit 4: device 2 enabled
constexpr uint32_t kIgdVgaDisabled = 1u << 1;
constexpr uint32_t kDevice2Enabled = 1u << 4;
}  // namespace

// Answers 1 only when VGA is not disabled and device 2 is enabled, as with reg50 = 0 and reg54 =
// 0x10. A register that cannot be read stays 0, so a failed read of the second one answers 0.
void ProbeIgdEnabled(uint8_t* out) {
  uint32_t reg50 = 0;
  uint32_t reg54 = 0;
  PciRead32(0, 0, 0, kGraphicsControlReg, &reg50);
  Trace("Reg50 = 0x%x.\n", reg50);
  PciRead32(0, 0, 0, kDeviceEnableReg, &reg54);
  Trace("Reg54 = 0x%x.\n", reg54);
  *out = ((reg50 & kIgdVgaDisabled) != 0 || (reg54 & kDevice2Enabled) == 0) ? 0 : 1;
}

void ReadIgdVendorId(uint16_t* out) {
  // If the page cannot be mapped, `*out` keeps the caller's value and that value is traced, so it
  // must be set beforehand.
  PciRead16(0, 2, 0, 0, out);
  Trace("IGD Present = 0x%x.\n", static_cast<uint32_t>(*out));
}

void DelayMs(uint32_t ms) {
  // Elapsed time in unsigned arithmetic, so a tick count that wraps during
  // the wait does not cut it short.
  const uint32_t t0 = GetTickCount();
  // Leaves only once more than `ms` has elapsed, so even a delay of 0 spins until the tick count
  // changes.
  while (GetTickCount() - t0 <= ms) {
  }
}

uint32_t WideLength(const char16_t* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Matches the low byte of each pattern character against one data byte, so u"RSD PTR" finds seven
// consecutive bytes. An empty pattern matches at 0.
int32_t FindBytePattern(const uint8_t* data, uint32_t length, const char16_t* pattern) {
  const uint32_t k = WideLength(pattern);
  if (k > length) return -1;
  for (uint32_t i = 0; i + k <= length; ++i) {
    uint32_t j = 0;
    while (j < k && data[i + j] == static_cast<uint8_t>(pattern[j] & 0xFF)) ++j;
    if (j == k) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {
bool WordAligned(const void* a, const void* b, uint32_t n) {
  // The OR has its low two bits clear only if both addresses and the count are multiples of 4.
  return (reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b) | n) % 4 == 0;
}
}  // namespace

// Returns 0 for equal blocks, else the index of the first difference plus one. If aligned blocks
// differ first at byte 6, the word loop stops at 4 and the byte loop returns 7.
uint32_t CompareBytes(const void* a, const void* b, uint32_t n) {
  const uint8_t* pa = static_cast<const uint8_t*>(a);
  const uint8_t* pb = static_cast<const uint8_t*>(b);
  uint32_t i = 0;
  if (WordAligned(a, b, n)) {
    for (; i < n; i += 4) {
      uint32_t wa;
      uint32_t wb;
      memcpy(&wa, pa + i, 4);
      memcpy(&wb, pb + i, 4);
      if (wa != wb) break;
    }
  }
  for (; i < n; ++i) {
    if (pa[i] != pb[i]) return i + 1;
  }
  return 0;
}

// Copies from the end down, so an overlapping destination above the source is filled correctly.
// One that overlaps from below would overwrite source bytes before they are read.
void CopyBytes(void* destination, const void* source, uint32_t n) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  if (WordAligned(destination, source, n)) {
    for (uint32_t i = n; i >= 4; i -= 4) memcpy(d + i - 4, s + i - 4, 4);
    return;
  }
  for (uint32_t i = n; i > 0; --i) d[i - 1] = s[i - 1];
}

void* FillBytes(void* buffer, uint8_t value, uint32_t n) {
  uint8_t* b = static_cast<uint8_t*>(buffer);
  for (uint32_t i = n; i > 0; --i) b[i - 1] = value;
  return buffer;
}

}  // namespace vexa
