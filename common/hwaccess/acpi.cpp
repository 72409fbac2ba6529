#include "hwaccess/acpi.h"

#include "hwaccess/bytes.h"
#include "hwaccess/hwio.h"
#include "hwaccess/primitives.h"
#include "hwaccess/system_api.h"

namespace vexa {

namespace {

constexpr uint32_t kBiosAreaBase = 0xE0000;
constexpr uint32_t kBiosAreaBytes = 0x20000;
constexpr uint32_t kHeaderBytes = 36;
// The RSDT header and up to 256 entries.
constexpr uint32_t kRsdtMapBytes = 0x424;
constexpr uint32_t kRsdtMaxEntries = (kRsdtMapBytes - kHeaderBytes) / 4;
constexpr uint32_t kFadtFacsOffset = 36;
constexpr uint32_t kFadtDsdtOffset = 40;
constexpr uint32_t kFadtSmiCommandOffset = 48;
constexpr uint32_t kFadtPm1aEventOffset = 56;
constexpr uint32_t kFadtProbeBytes = 0x7F;
constexpr uint32_t kDsdtHeaderProbeBytes = 44;
constexpr uint32_t kFacsMapBytes = 24;
constexpr uint32_t kFacsLockOffset = 16;
constexpr uint32_t kNotFound = 0xFFFFFFFFu;

constexpr uint32_t kLockPending = 0x1;
constexpr uint32_t kLockOwned = 0x2;
constexpr uint32_t kGblEnBit = 1u << 21;  // PM1a enable register bit 5, seen in the dword
constexpr uint8_t kGblEnByte = 0x20;      // at PM1a + 2
constexpr uint8_t kGblStsByte = 0x20;     // at PM1a
constexpr uint8_t kBiosRlsByte = 0x80;    // at PM1a + 0x30, the chipset's SMI control
constexpr uint32_t kSmiControlOffset = 0x30;

// Discovery results; 0 means not known yet.
uint32_t g_rsdt;
uint8_t g_fadt[kFadtCopyBytes];
uint32_t g_pm1a_event_port;
uint32_t g_facs;
uint32_t g_smi_command_port;
uint32_t g_variable_buffer;
VariableRequest g_request;

// The FACS mapping of the lock word, kept from a successful acquisition to
// the release: the firmware shares the lock, so the release must not depend
// on a mapping that could fail.
struct HeldLock {
  uintptr_t handle;
  uint8_t* linear;
};
HeldLock g_held_lock;

// A physical range mapped for the life of this object.
class PhysMapping {
 public:
  PhysMapping(uint32_t address, uint32_t length)
      : linear_(static_cast<uint8_t*>(MapPhysToLin(address, length, &handle_))) {}
  ~PhysMapping() {
    if (linear_ != nullptr) UnmapPhysicalMemory(handle_, linear_);
  }
  PhysMapping(const PhysMapping&) = delete;
  PhysMapping& operator=(const PhysMapping&) = delete;

  bool ok() const { return linear_ != nullptr; }
  uint8_t* bytes() const { return linear_; }
  uint32_t Word(uint32_t offset) const { return LoadLe32(linear_ + offset); }

 private:
  uintptr_t handle_ = 0;
  uint8_t* linear_;
};

bool FindRsdt() {
  if (g_rsdt != 0) return true;
  PhysMapping area(kBiosAreaBase, kBiosAreaBytes);
  if (!area.ok()) return false;
  const int32_t at = FindBytePattern(area.bytes(), kBiosAreaBytes, u"RSD PTR");
  if (at < 0 || static_cast<uint32_t>(at) + 20 > kBiosAreaBytes) return false;
  g_rsdt = area.Word(static_cast<uint32_t>(at) + 16);
  return g_rsdt != 0;
}

// Whether the table at `address` is a FADT: its DSDT link leads to a table
// that starts with "DSDT".
bool LinksToDsdt(uint32_t address, bool* mapped) {
  PhysMapping table(address, kDsdtHeaderProbeBytes);
  *mapped = table.ok();
  if (!table.ok()) return false;
  PhysMapping dsdt(table.Word(kFadtDsdtOffset), kHeaderBytes);
  return dsdt.ok() && dsdt.Word(0) == kSignatureDsdt;
}

bool LoadFadtCopy() {
  return AcpiReadTable(kSignatureFacp, g_fadt, kFadtCopyBytes) != 0;
}

bool KnowFacs() {
  if (g_facs != 0) return true;
  if (!LoadFadtCopy()) return false;
  g_facs = LoadLe32(g_fadt + kFadtFacsOffset);
  return g_facs != 0;
}

void SetPortBits(uint32_t port, uint8_t bits) {
  WritePortByte(port, static_cast<uint8_t>(ReadPortByte(port) | bits));
}

bool TransferRequest(bool toBuffer) {
  const uint32_t buffer = FindVariableBuffer();
  if (buffer == kNotFound) return false;
  PhysMapping mapping(buffer, kVariableBufferBytes);
  if (!mapping.ok()) return false;
  if (toBuffer) {
    CopyBytes(mapping.bytes(), &g_request, sizeof g_request);
  } else {
    CopyBytes(&g_request, mapping.bytes(), sizeof g_request);
  }
  return true;
}

// The request is served only when it lies in the buffer and the SMI was
// raised; without an SMI command port nothing reaches the firmware.
bool PlaceRequestAndRaiseSmi() {
  if (!TransferRequest(true) || g_smi_command_port == 0) return false;
  WritePortByte(g_smi_command_port, kVariableSmiValue);
  return true;
}

void FillRequest(const char16_t* name, const uint8_t* guid, uint32_t offset, uint32_t size,
                 uint32_t value, uint32_t command) {
  g_request.offset = offset;
  g_request.size = size;
  g_request.value = value;
  g_request.command = command;
  FillBytes(g_request.guid, 0, sizeof g_request.guid + sizeof g_request.name);
  CopyBytes(g_request.guid, guid, sizeof g_request.guid);
  uint32_t length = WideLength(name);
  if (length > kVariableNameChars) length = kVariableNameChars;
  CopyBytes(g_request.name, name, length * 2);
}

}  // namespace

uint32_t AcpiFindTable(uint32_t signature) {
  if (!FindRsdt()) return 0;
  PhysMapping rsdt(g_rsdt, kRsdtMapBytes);
  if (!rsdt.ok()) return 0;
  const uint32_t length = rsdt.Word(4);
  uint32_t entries = length > kHeaderBytes ? (length - kHeaderBytes) / 4 : 0;
  // Entries past the mapped part of a very long RSDT are not looked at.
  if (entries > kRsdtMaxEntries) entries = kRsdtMaxEntries;

  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t address = rsdt.Word(kHeaderBytes + 4 * i);
    PhysMapping table(address, kHeaderBytes);
    if (!table.ok()) return 0;
    if (table.Word(0) == signature) return address;
  }
  if (signature != kSignatureFacp) return 0;
  // A FADT with an unusual signature still links to the DSDT at offset 40.
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t address = rsdt.Word(kHeaderBytes + 4 * i);
    bool mapped = false;
    if (LinksToDsdt(address, &mapped)) return address;
    if (!mapped) return 0;
  }
  return 0;
}

uint32_t AcpiReadTable(uint32_t signature, void* buffer, uint32_t size) {
  const auto kernel32 = LoadLibraryA("kernel32.dll");
  if (kernel32 == nullptr) return 0;
  const auto getTable = reinterpret_cast<GetSystemFirmwareTableFn>(
      reinterpret_cast<uintptr_t>(GetProcAddress(kernel32, "GetSystemFirmwareTable")));
  if (getTable != nullptr) {
    // A table larger than the buffer is reported by its length and not copied.
    const uint32_t length = getTable(kFirmwareTableProviderAcpi, signature, buffer, size);
    return length != 0 && length <= size ? 1 : 0;
  }

  const uint32_t address = AcpiFindTable(signature);
  if (address == 0) return 0;
  PhysMapping table(address, size);
  if (!table.ok()) return 0;
  uint32_t length = size >= 8 ? table.Word(4) : size;
  if (length > size) length = size;
  CopyBytes(buffer, table.bytes(), length);
  return 1;
}

uint32_t AcpiPm1EventPort() {
  if (g_pm1a_event_port == 0 && LoadFadtCopy()) {
    g_pm1a_event_port = LoadLe16(g_fadt + kFadtPm1aEventOffset);
  }
  return g_pm1a_event_port;
}

uint32_t WaitGlobalLockEnabled(uint32_t count) {
  const uint32_t port = AcpiPm1EventPort();
  uint32_t pauses = 0;
  while ((ReadPortDword(port) & kGblEnBit) == 0) {
    Sleep(1);
    ++pauses;
    if (count != 0 && pauses >= count) return 0;
  }
  return 1;
}

uint32_t AcquireGlobalLock(uint32_t attempts) {
  if (WaitGlobalLockEnabled(kGlobalLockEnableWaits) == 0) return 0;
  if (!KnowFacs()) return 0;
  HeldLock facs = {};
  facs.linear = static_cast<uint8_t*>(MapPhysToLin(g_facs, kFacsMapBytes, &facs.handle));
  if (facs.linear == nullptr) return 0;
  uint32_t* lock = reinterpret_cast<uint32_t*>(facs.linear + kFacsLockOffset);

  // The firmware may own the lock; setting the pending bit asks it to
  // signal the release, after which the next attempt finds the lock free.
  uint32_t old = __atomic_load_n(lock, __ATOMIC_SEQ_CST);
  for (uint32_t attempt = 0; attempts == 0 || attempt < attempts; ++attempt) {
    const uint32_t desired = (old & kLockOwned) != 0 ? (kLockOwned | kLockPending) : kLockOwned;
    uint32_t expected = old;
    const bool exchanged = __atomic_compare_exchange_n(lock, &expected, desired, false,
                                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    if (exchanged && (old & kLockOwned) == 0) {
      if (g_held_lock.linear == nullptr) {
        g_held_lock = facs;
      } else {
        UnmapPhysicalMemory(facs.handle, facs.linear);
      }
      return 1;
    }
    Sleep(1);
    old = __atomic_load_n(lock, __ATOMIC_SEQ_CST);
  }
  UnmapPhysicalMemory(facs.handle, facs.linear);
  return 0;
}

void ReleaseGlobalLock() {
  HeldLock facs = g_held_lock;
  g_held_lock = {};
  if (facs.linear == nullptr) {
    // Not taken through AcquireGlobalLock: map the lock word now.
    if (!KnowFacs()) return;
    facs.linear = static_cast<uint8_t*>(MapPhysToLin(g_facs, kFacsMapBytes, &facs.handle));
    if (facs.linear == nullptr) return;
  }
  uint32_t* lock = reinterpret_cast<uint32_t*>(facs.linear + kFacsLockOffset);
  uint32_t old = __atomic_load_n(lock, __ATOMIC_SEQ_CST);
  while (!__atomic_compare_exchange_n(lock, &old, old & ~(kLockOwned | kLockPending), false,
                                      __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
  UnmapPhysicalMemory(facs.handle, facs.linear);
  if ((old & kLockPending) == 0) return;
  // The firmware waited for the lock: tell it the lock is free.
  const uint32_t pm1a = AcpiPm1EventPort();
  SetPortBits(pm1a + 2, kGblEnByte);
  SetPortBits(pm1a, kGblStsByte);
  SetPortBits(pm1a + kSmiControlOffset, kBiosRlsByte);
}

uint32_t FindVariableBuffer() {
  if (g_variable_buffer != 0 && g_smi_command_port != 0) return g_variable_buffer;
  const uint32_t fadtAddress = AcpiFindTable(kSignatureFacp);
  if (fadtAddress == 0) return kNotFound;
  uint32_t dsdtAddress;
  {
    PhysMapping fadt(fadtAddress, kFadtProbeBytes);
    if (!fadt.ok()) return kNotFound;
    g_smi_command_port = fadt.Word(kFadtSmiCommandOffset);
    dsdtAddress = fadt.Word(kFadtDsdtOffset);
  }
  uint32_t dsdtLength;
  {
    PhysMapping header(dsdtAddress, kDsdtHeaderProbeBytes);
    if (!header.ok()) return kNotFound;
    dsdtLength = header.Word(4);
  }
  PhysMapping dsdt(dsdtAddress, dsdtLength);
  if (!dsdt.ok()) return kNotFound;
  // Name(RAMB, 0x........): the name, the DWord prefix, then the value; the
  // name is taken wherever it stands.
  const int32_t at = FindAmlNamedDword(dsdt.bytes(), dsdtLength, "RAMB", false);
  if (at < 0) {
    g_variable_buffer = 0;
    return kNotFound;
  }
  g_variable_buffer = dsdt.Word(static_cast<uint32_t>(at) + 5);
  return g_variable_buffer;
}

uint32_t ReadVariableField(const char16_t* name, const uint8_t* guid, uint32_t offset,
                           uint32_t size, bool* done) {
  FillRequest(name, guid, offset, size, 0, kVariableReadCommand);
  // Only a request that reached the firmware has an answer to read back;
  // the buffer may still hold an earlier request's.
  const bool answered = PlaceRequestAndRaiseSmi() && TransferRequest(false);
  if (done != nullptr) *done = answered;
  return answered ? g_request.value : 0;
}

bool WriteVariableField(const char16_t* name, const uint8_t* guid, uint32_t offset, uint32_t size,
                        uint32_t value) {
  FillRequest(name, guid, offset, size, value, kVariableWriteCommand);
  return PlaceRequestAndRaiseSmi();
}

void AcpiForgetDiscovery() {
  g_rsdt = 0;
  FillBytes(g_fadt, 0, sizeof g_fadt);
  g_pm1a_event_port = 0;
  g_facs = 0;
  g_smi_command_port = 0;
  g_variable_buffer = 0;
  g_held_lock = {};
}

}  // namespace vexa
