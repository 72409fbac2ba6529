#include "devices/acpi_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "devices/installers.h"
#include "hwaccess/bytes.h"

namespace vexasim {

namespace {

constexpr uint32_t kHeaderBytes = 36;
constexpr uint32_t kFadtBytes = 244;
constexpr uint32_t kFacsBytes = 64;
constexpr uint32_t kExtraTableStride = 0x40;
constexpr uint8_t kAmlNameOp = 0x08;
constexpr uint8_t kAmlDWordPrefix = 0x0C;

// Gives the byte that brings the total to zero modulo 256, provided the checksum field is zero
// while summing. Bytes adding up to 0x2C5 leave 0xC5, so the result is 0x3B; a sum of zero gives
// 0x100, which truncates to 0.
uint8_t Checksum(const uint8_t* p, uint32_t n) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  return static_cast<uint8_t>(0x100 - sum);
}

// Leaves the checksum at offset 9 to FinishTable. A signature longer than four characters is cut;
// a shorter one leaves the remaining bytes as they were, so the caller must have cleared them.
void Header(uint8_t* p, const std::string& signature, uint32_t length, uint8_t revision) {
  std::memcpy(p, signature.data(), std::min<size_t>(4, signature.size()));
  vexa::StoreLe32(p + 4, length);
  p[8] = revision;
  std::memcpy(p + 10, "VEXA  ", 6);
  std::memcpy(p + 16, "REFBOARD", 8);
  vexa::StoreLe32(p + 24, 0x01072009);
  std::memcpy(p + 28, "VEXA", 4);
  vexa::StoreLe32(p + 32, 0x20200110);
}

// An SSDT's AML: Name (Snnn, n), its number in hexadecimal in the name.
std::vector<uint8_t> SsdtBody(uint32_t number) {
  char name[8];
  std::snprintf(name, sizeof name, "S%03X", number & 0xFFFu);
  std::vector<uint8_t> body = {kAmlNameOp};
  body.insert(body.end(), name, name + 4);
  body.push_back(kAmlDWordPrefix);
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(number >> (8 * i)));
  return body;
}

}  // namespace

uint32_t AcpiTables::Signature(const char* text4) {
  return vexa::LoadLe32(reinterpret_cast<const uint8_t*>(text4));
}

AcpiTables::AcpiTables(Board& board, const Config& config) : board_(board), config_(config) {
  auto& memory = board_.Memory();
  if (memory.FindRegion("bios-area") == nullptr)
    memory.AddRegion(kBiosAreaBase, kBiosAreaSize, "bios-area");
  memory.AddRegion(kTablesBase, kTablesSize, "acpi-tables");
  memory.Observe(kBiosAreaBase, kBiosAreaBase + kBiosAreaSize - 1, this);
  memory.Observe(kTablesBase, kTablesBase + kTablesSize - 1, this);
  BuildFacs();
  BuildDsdt();
  BuildFadt();
  BuildRsdt();
  BuildRsdp();
  // The callback captures this object, which must therefore stay at its address for as long as the
  // board may call it.
  board_.firmware_tables = [this](uint32_t provider, uint32_t table, void* buffer,
                                  uint32_t size) -> uint32_t {
    return provider == kFirmwareTableProvider ? FirmwareTable(table, buffer, size) : 0;
  };
}

bool AcpiTables::RefusesMap(uint64_t address, uint32_t length) {
  return DeviceFaults().Unmappable(address, length);
}

void AcpiTables::SetRsdpMissing(bool missing) {
  DeviceFaults().Set("rsdp_missing", missing);
  // The previous state decides whether there is an RSDP to wipe, so the flag may change only after
  // this test. BuildRsdp then returns at once if the RSDP is to be missing.
  if (missing && config_.rsdp_present) {
    std::memset(board_.Memory().Translate(config_.rsdp_address, 20), 0, 20);
  }
  config_.rsdp_present = !missing;
  BuildRsdp();
}

uint8_t* AcpiTables::At(uint32_t offset, uint32_t length) {
  return board_.Memory().Translate(kTablesBase + offset, length);
}

uint32_t AcpiTables::TableLength(uint32_t offset) const {
  uint8_t* p = board_.Memory().Translate(kTablesBase + offset, kHeaderBytes);
  return p == nullptr ? 0 : vexa::LoadLe32(p + 4);
}

// Needs the header in place, since the length comes from the table itself. The old checksum is
// zeroed first; otherwise it would be counted in its own replacement.
void AcpiTables::FinishTable(uint32_t offset) {
  const uint32_t length = TableLength(offset);
  uint8_t* p = At(offset, length);
  p[9] = 0;
  p[9] = Checksum(p, length);
}

void AcpiTables::BuildRsdp() {
  if (!config_.rsdp_present) return;
  uint8_t* p = board_.Memory().Translate(config_.rsdp_address, 20);
  std::memset(p, 0, 20);
  std::memcpy(p, "RSD PTR ", 8);
  std::memcpy(p + 9, "VEXA  ", 6);
  p[15] = 0;  // ACPI 1.0 layout: RSDT only
  vexa::StoreLe32(p + 16, RsdtAddress());
  p[8] = Checksum(p, 20);
}

void AcpiTables::BuildRsdt() {
  rsdt_entries_.clear();
  for (uint32_t i = 0; i < config_.extra_rsdt_entries; ++i) {
    const uint32_t offset = kOtherTablesOffset + i * kExtraTableStride;
    // Each its own table: table id, revision and one name of its own (an
    // operating system loads only one of identical tables, and refuses a
    // name two tables define).
    const std::vector<uint8_t> body = SsdtBody(i + 1);
    const uint32_t length = kHeaderBytes + static_cast<uint32_t>(body.size());
    uint8_t* ssdt = At(offset, length);
    Header(ssdt, "SSDT", length, 2);
    char tableId[16];
    std::snprintf(tableId, sizeof tableId, "SSDT%04X", (i + 1) & 0xFFFFu);
    std::memcpy(ssdt + 16, tableId, 8);
    vexa::StoreLe32(ssdt + 24, i + 1);
    std::memcpy(ssdt + kHeaderBytes, body.data(), body.size());
    FinishTable(offset);
    rsdt_entries_.push_back(Address(offset));
  }
  rsdt_entries_.push_back(FadtAddress());
  const uint32_t length = kHeaderBytes + 4 * static_cast<uint32_t>(rsdt_entries_.size());
  uint8_t* p = At(kRsdtOffset, length);
  Header(p, "RSDT", length, 1);
  for (size_t i = 0; i < rsdt_entries_.size(); ++i)
    vexa::StoreLe32(p + kHeaderBytes + 4 * i, rsdt_entries_[i]);
  FinishTable(kRsdtOffset);
}

void AcpiTables::BuildFadt() {
  uint8_t* p = At(kFadtOffset, kFadtBytes);
  std::memset(p, 0, kFadtBytes);
  // Revision 4: the 244-byte layout, without the sleep registers of
  // revision 5.
  Header(p, config_.fadt_signature, kFadtBytes, 4);
  vexa::StoreLe32(p + 36, FacsAddress());
  vexa::StoreLe32(p + 40, DsdtAddress());
  p[45] = 1;                   // preferred profile: desktop
  vexa::StoreLe16(p + 46, 9);  // SCI interrupt
  vexa::StoreLe32(p + 48, config_.smi_command_port);
  p[52] = 0xA0;  // ACPI enable
  p[53] = 0xA1;  // ACPI disable
  vexa::StoreLe32(p + 56, config_.pm1a_event_block);
  vexa::StoreLe32(p + 64, config_.pm1a_event_block + 4u);     // PM1a control
  vexa::StoreLe32(p + 76, config_.pm1a_event_block + 8u);     // PM timer
  vexa::StoreLe32(p + 80, config_.pm1a_event_block + 0x60u);  // GPE0
  p[88] = 4;                                                  // PM1 event block length
  p[89] = 2;                                                  // PM1 control block length
  p[91] = 4;                                                  // PM timer length
  p[92] = 0x20;                                               // GPE0 block length
  vexa::StoreLe32(p + 112, 0x000084A5);                       // flags, RESET_REG_SUP among them
  // The reset register: 6 written to the reset control port 0xCF9 (a full
  // reset through the chipset).
  p[116] = 1;                       // system I/O space
  p[117] = 8;                       // register width in bits
  p[119] = 1;                       // byte access
  vexa::StoreLe64(p + 120, 0xCF9);  // address
  p[128] = 0x06;                    // reset value
  const uint64_t x_dsdt = DsdtAddress();
  vexa::StoreLe64(p + 140, x_dsdt);
  FinishTable(kFadtOffset);
}

// The FACS has no standard header and no checksum, so Header and FinishTable stay out of it. Its
// length still sits at offset 4, where FirmwareTable looks.
void AcpiTables::BuildFacs() {
  uint8_t* p = At(kFacsOffset, kFacsBytes);
  std::memset(p, 0, kFacsBytes);
  std::memcpy(p, "FACS", 4);
  vexa::StoreLe32(p + 4, kFacsBytes);
  vexa::StoreLe32(p + 8, 0x5A17E000);  // hardware signature
  p[32] = 2;                           // version
}

void AcpiTables::BuildDsdt() {
  // A small body of AML: a revision name first, then the published integers.
  std::vector<uint8_t> body = {kAmlNameOp,      'B',  'R',  'E',  'V',
                               kAmlDWordPrefix, 0x09, 0x20, 0x07, 0x01};
  // Each name takes ten bytes, with the value low byte first: 0x12345678 is stored as 78 56 34 12.
  // One published name makes the table 36 + 10 + 10 = 56 bytes long.
  for (const auto& [name, value] : names_) {
    body.push_back(kAmlNameOp);
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(kAmlDWordPrefix);
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  const uint32_t length = kHeaderBytes + static_cast<uint32_t>(body.size());
  uint8_t* p = At(kDsdtOffset, kDsdtCapacity);
  // Clearing the whole capacity keeps a table that shrinks after a removal from leaving old names
  // behind its new end.
  std::memset(p, 0, kDsdtCapacity);
  Header(p, "DSDT", length, 2);
  std::memcpy(p + kHeaderBytes, body.data(), body.size());
  FinishTable(kDsdtOffset);
}

void AcpiTables::SetDsdtName(const std::string& name4, uint32_t value) {
  // AML names have exactly four characters: "AB" becomes "AB__", and a longer name is cut.
  const std::string name = (name4 + "____").substr(0, 4);
  auto it = std::find_if(names_.begin(), names_.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it != names_.end()) {
    it->second = value;
  } else {
    names_.emplace_back(name, value);
  }
  BuildDsdt();
}

void AcpiTables::RemoveDsdtName(const std::string& name4) {
  const std::string name = (name4 + "____").substr(0, 4);
  names_.erase(std::remove_if(names_.begin(), names_.end(),
                              [&](const auto& entry) { return entry.first == name; }),
               names_.end());
  BuildDsdt();
}

bool AcpiTables::DsdtName(const std::string& name4, uint32_t* value) const {
  for (const auto& [name, v] : names_) {
    if (name == name4) {
      if (value != nullptr) *value = v;
      return true;
    }
  }
  return false;
}

// The length is returned even when nothing was copied, so a caller can ask with a null buffer
// first and come back with enough room. A table is never copied in part. The first match wins, so
// of several SSDTs only the first can be fetched.
uint32_t AcpiTables::FirmwareTable(uint32_t signature, void* buffer, uint32_t size) const {
  std::vector<uint32_t> offsets = {kRsdtOffset, kFadtOffset, kFacsOffset, kDsdtOffset};
  for (uint32_t i = 0; i < config_.extra_rsdt_entries; ++i)
    offsets.push_back(kOtherTablesOffset + i * kExtraTableStride);
  for (uint32_t offset : offsets) {
    const uint8_t* p = board_.Memory().Translate(kTablesBase + offset, kHeaderBytes);
    if (p == nullptr || vexa::LoadLe32(p) != signature) continue;
    const uint32_t length = vexa::LoadLe32(p + 4);
    if (buffer != nullptr && size >= length)
      std::memcpy(buffer, board_.Memory().Translate(kTablesBase + offset, length), length);
    return length;
  }
  return 0;
}

// A table's signature is four bytes of its header, and the tables are found
// by it: a signature of another length could not be written or found.
bool CheckTableSignature(const nlohmann::json& signature, const std::string& path,
                         std::string* error) {
  const std::string& text = signature.get_ref<const std::string&>();
  bool printable = text.size() == 4;
  for (char c : text) printable = printable && c >= 0x20 && c <= 0x7E;
  if (printable) return true;
  *error = path + ": must be four printable ASCII characters, not " + signature.dump();
  return false;
}

AcpiTables::Config AcpiTables::Describe(const nlohmann::json& section) {
  Faults faults;
  faults.Load(section, "acpi");
  // The extra tables share the space below the DSDT.
  constexpr uint32_t kMaxExtraEntries = 1700;
  const Config defaults;
  return {
      .rsdp_present = !faults.On("rsdp_missing"),
      .rsdp_address = Described(section, "rsdp_address", defaults.rsdp_address),
      .fadt_signature = Described(section, "fadt_signature", defaults.fadt_signature),
      .smi_command_port = Described(section, "smi_command_port", defaults.smi_command_port),
      .pm1a_event_block = Described(section, "pm1a_event_block", defaults.pm1a_event_block),
      .extra_rsdt_entries = std::min(
          kMaxExtraEntries, Described(section, "extra_rsdt_entries", defaults.extra_rsdt_entries)),
  };
}

void InstallAcpiTables(Board& board, const BoardConfig& config) {
  if (DescribedAbsent(config, "acpi")) return;
  const nlohmann::json section = SectionOf(config, "acpi");
  board.Add<AcpiTables>(board, AcpiTables::Describe(section)).DeviceFaults().Load(section, "acpi");
}

}  // namespace vexasim
