/*
 * Carries out the board tool's commands and prints their results. A command checks its own
 * argument where it can, prepares the board, does its work on the current board and fills a JSON
 * report, returning an exit code. Commands that change the board open the state file for writing
 * and save through the same `state` object. Emit prints the report as JSON or as text; the text is
 * derived from the keys present, so a key left out means a line not printed. Commands without an
 * argument of their own take it as `unused`, to keep one signature.
 */
#include "commands.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "board/board.h"
#include "board/flash_layout.h"
#include "board_session.h"
#include "common/number.h"
#include "common/state_file.h"
#include "devices/acpi_tables.h"
#include "devices/cmos.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "devices/flash_services.h"
#include "devices/superio.h"
#include "devices/variable_store.h"
#include "firmware/firmware_start.h"
#include "hwaccess/bytes.h"

namespace boardtool {

namespace {

// The size of every whole-chip copy and comparison below; buffers handed to FirstDifference must
// hold this many bytes.
constexpr uint32_t kChipBytes = vexasim::kFlashChipBytes;

// Pads to eight digits, so 0x1000 becomes 0x00001000. Larger values grow wider: sixteen digits,
// the prefix and the terminator take 19 bytes, which fit the buffer.
std::string Hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%08llX", static_cast<unsigned long long>(v));
  return b;
}

// Returns the code it is given, so that a command can record the error and leave in one statement.
// A later call replaces an earlier error text.
int Fail(nlohmann::json& report, int code, const std::string& error) {
  report["error"] = error;
  return code;
}

// The board for this run, a failure as the report's error.
int PrepareBoard(const Options& options, vexasim::BoardStateFile& state, bool forWriting,
                 nlohmann::json& report) {
  std::string error;
  if (!vexatools::PrepareBoard(options.variant_file, options.board_file, state, forWriting, &error))
    return Fail(report, kExitBoard, error);
  return kExitDone;
}

// Sets `code` only when there is no chip; on success the caller's value stays as it was.
vexasim::FlashChip* Chip(nlohmann::json& report, int* code) {
  auto* chip = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  if (chip == nullptr) *code = Fail(report, kExitBoard, "the board has no flash chip");
  return chip;
}

// One ACPI table as the firmware left it in memory, and the file name
// acpidump gives it: the signature, numbered from 1 when the signature comes
// more than once (SSDT1, SSDT2, ...).
struct AcpiTable {
  std::string signature;
  // Empty until ReadAcpiTables has collected all the tables, because the number depends on how
  // often the signature occurs.
  std::string file;
  uint64_t address;
  std::vector<uint8_t> bytes;
};

// Looks up simulated memory; the callers take null to mean that the range cannot be read.
const uint8_t* At(uint64_t address, uint32_t length) {
  return vexasim::CurrentBoard().Memory().Translate(address, length);
}

// The tables reachable from the root table: its entries, and the FACS and
// the DSDT the FADT points to. (The RSDP is a pointer, not a table: the
// disassembler takes no file of it.)
std::vector<AcpiTable> ReadAcpiTables(const vexasim::AcpiTables& acpi) {
  constexpr uint32_t kHeaderBytes = 36;
  // Tables keep the order in which they are found, root table first, and that order decides the
  // numbers in the file names.
  std::vector<AcpiTable> tables;
  // Copies a table once per address, so a table that is pointed to twice yields one entry and one
  // file. A zero address means no table, and a range that cannot be read is left out without an
  // error.
  auto add = [&tables](uint64_t address, uint32_t length) {
    if (address == 0) return;
    for (const AcpiTable& t : tables)
      if (t.address == address) return;
    const uint8_t* p = At(address, length);
    if (p == nullptr) return;
    tables.push_back({std::string(reinterpret_cast<const char*>(p), 4), "", address,
                      std::vector<uint8_t>(p, p + length)});
  };
  // For tables with the common ACPI header: the length is the 32-bit field at offset 4, so the
  // header has to be readable before the whole table can be copied.
  auto addTable = [&](uint64_t address) {
    const uint8_t* header = At(address, kHeaderBytes);
    if (header != nullptr) add(address, vexa::LoadLe32(header + 4));
  };
  const uint8_t* rsdt = At(acpi.RsdtAddress(), kHeaderBytes);
  const uint32_t rsdtBytes = rsdt == nullptr ? 0 : vexa::LoadLe32(rsdt + 4);
  addTable(acpi.RsdtAddress());
  // The entries are 32-bit addresses that follow the 36-byte header. A root table of 44 bytes has
  // entries at 36 and 40; the bound also ignores an incomplete entry at the end.
  for (uint32_t at = kHeaderBytes; rsdt != nullptr && at + 4 <= rsdtBytes; at += 4) {
    const uint32_t entry = vexa::LoadLe32(At(acpi.RsdtAddress() + at, 4));
    addTable(entry);
    // Eight bytes beyond the header, because the two pointers read below lie at offsets 36 and 40.
    // The signature of the FADT is FACP.
    const uint8_t* fadt = At(entry, kHeaderBytes + 8);
    if (fadt == nullptr || std::memcmp(fadt, "FACP", 4) != 0) continue;
    const uint32_t facs = vexa::LoadLe32(fadt + 36);
    // The FACS lacks the common header, but its length is at offset 4 too. Hence eight bytes are
    // enough here, and addTable, which asks for 36, is not used.
    const uint8_t* facsHeader = At(facs, 8);
    if (facsHeader != nullptr) add(facs, vexa::LoadLe32(facsHeader + 4));
    addTable(vexa::LoadLe32(fadt + 40));
  }
  // Two passes: the first counts each signature, the second numbers only those that occur more
  // than once. One DSDT and two SSDTs give DSDT.dat, SSDT1.dat and SSDT2.dat.
  std::map<std::string, int> count, seen;
  for (const AcpiTable& t : tables) ++count[t.signature];
  for (AcpiTable& t : tables)
    t.file =
        t.signature + (count[t.signature] > 1 ? std::to_string(++seen[t.signature]) : "") + ".dat";
  return tables;
}

// Reads a fixed-width field that may be padded with zeros: the text ends at the first zero byte,
// or fills all `n` bytes if there is none. A field that reaches past the end of the bytes gives an
// empty text.
std::string Text(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
  if (bytes.size() < at + n) return "";
  std::string text(reinterpret_cast<const char*>(bytes.data() + at), n);
  return text.substr(0, text.find('\0'));
}

nlohmann::json AcpiJson(const AcpiTable& t) {
  nlohmann::json j = {{"signature", t.signature},
                      {"file", t.file},
                      {"address", Hex(t.address)},
                      {"bytes", t.bytes.size()}};
  // The FACS has other fields at these offsets. 24 is the end of the OEM table ID, eight bytes
  // from offset 16, so the revision at 8 is covered as well.
  if (t.signature != "FACS" && t.bytes.size() >= 24) {
    j["revision"] = t.bytes[8];
    j["oem_table_id"] = Text(t.bytes, 16, 8);
  }
  return j;
}

// The flash descriptor as the chipset decodes it from the chip: valid when
// its signature is at 0x10, and the regions whose base is not above their
// limit.
nlohmann::json DescriptorJson(const uint8_t* flash) {
  nlohmann::json d = {{"valid", vexa::LoadLe32(flash + vexasim::kDescriptorSignatureOffset) ==
                                    vexasim::kDescriptorSignature}};
  // Without the signature the other fields mean nothing, so the object has no `regions` key and
  // PrintText lists none.
  if (!d["valid"].get<bool>()) return d;
  // Bits 16 to 23 hold the region table's address in units of 16 bytes: a word of 0x00040000 gives
  // 4, shifted to 0x40.
  const uint32_t regionBase = ((vexa::LoadLe32(flash + 0x14) >> 16) & 0xFF) << 4;
  nlohmann::json regions = nlohmann::json::array();
  for (uint32_t i = 0; i < vexasim::kDescriptorRegionSlots; ++i) {
    const uint32_t entry = vexa::LoadLe32(flash + regionBase + 4 * i);
    // Base and limit are 15-bit numbers of 4 KiB blocks, and the limit includes its whole last
    // block. An entry of 0x01FF0003 gives base 0x3000 and limit 0x1FFFFF, so 0x1FD000 bytes.
    const uint32_t base = (entry & 0x7FFF) << 12, limit = ((entry >> 16) & 0x7FFF) << 12 | 0xFFF;
    // An unused slot has its base above its limit: 0x00007FFF gives base 0x7FFF000 and limit
    // 0xFFF. Skipping it also keeps the unsigned size below from wrapping.
    if (base > limit) continue;
    // Stays as the name when the table of known regions has no entry with this index.
    std::string name = "region " + std::to_string(i);
    for (const vexasim::DescriptorRegion& r : vexasim::kDescriptorRegions)
      if (r.index == i) name = r.name;
    regions.push_back(
        {{"region", name}, {"index", i}, {"offset", Hex(base)}, {"bytes", limit - base + 1}});
  }
  d["regions"] = regions;
  return d;
}

// Calendar arithmetic of its own: no C runtime's time_t (32 bits on some
// hosts) or gmtime variant (none of one name on every host) is involved.
std::string ClockText(int64_t seconds) {
  using namespace std::chrono;
  // `seconds` counts from the start of 1970, with no time zone applied: 90061 gives 1970-01-02
  // 01:01:01.
  const sys_seconds at{std::chrono::seconds{seconds}};
  // Rounds down rather than towards zero, so the time of day is never negative: -1 gives
  // 1969-12-31 23:59:59.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{at - day};
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return b;
}

// The image file of a flash-write: exactly the chip's size, checked before
// a byte is read.
bool LoadImage(const std::string& path, std::vector<uint8_t>* image, nlohmann::json& report,
               int* code) {
  using Outcome = vexasim::ExactSizeFile::Outcome;
  // The error text may say that nothing was written because FlashWrite calls this before it opens
  // the board.
  const vexasim::ExactSizeFile file =
      vexasim::ReadExactSizeFile(path, "image", kChipBytes,
                                 "the flash chip holds exactly " + std::to_string(kChipBytes) +
                                     " bytes (32 MiB): nothing was written",
                                 image);
  if (file.outcome == Outcome::kRead) return true;
  // Only a file of the wrong size counts as refused, with an exit code of its own. Other failures,
  // such as a file that cannot be read, are usage errors and leave `outcome` unset.
  if (file.outcome == Outcome::kWrongSize) report["outcome"] = "refused";
  *code = Fail(report, file.outcome == Outcome::kWrongSize ? kExitRefused : kExitUsage, file.error);
  return false;
}

// The first offset where two 32 MiB images differ, or -1.
int64_t FirstDifference(const uint8_t* a, const uint8_t* b) {
  // Equal images have to leave here: the loop below has no bound of its own and relies on a
  // difference being there to stop it.
  if (std::memcmp(a, b, kChipBytes) == 0) return -1;
  uint32_t at = 0;
  while (a[at] == b[at]) ++at;
  return at;
}

nlohmann::json BootEfiJson(const vexasim::BootEfiInfo& info) {
  // `found` is always present; the other keys exist only for a record that was found, so they must
  // not be read without testing it.
  nlohmann::json j = {{"found", info.found}};
  if (info.found)
    j.update({{"model", info.model},
              {"brand", info.brand},
              {"project", info.project},
              {"version", info.version},
              {"date", info.date}});
  return j;
}

vexasim::BootEfiInfo InstalledBootEfi(const vexasim::FlashChip& chip) {
  // Only the top 1 MiB of the chip is searched, from offset 0x1F00000 in a chip of 32 MiB.
  constexpr uint32_t kTop = 0x100000;
  return vexasim::ReadBootEfi(chip.Range(kChipBytes - kTop, kTop));
}

// Looked up on each call rather than kept, so that after a restart the record of the newly
// installed board is read.
const vexasim::FirmwareStartRecord& StartRecord() {
  return *vexasim::CurrentBoard().Find<vexasim::FirmwareStartRecord>();
}

// The last start's report, or what a board not restarted since it was built
// runs with.
nlohmann::json LastStart() {
  const nlohmann::json& last = StartRecord().Last();
  if (!last.is_null()) return last;
  // The count of 0 lets Wait notice even a board's first start, by comparing the counts before and
  // after.
  return {{"kind", "none"}, {"count", 0}, {"started", true}};
}

// The requests the firmware finds at its next start.
nlohmann::json PendingRequests(const vexasim::Board& board) {
  nlohmann::json pending = nlohmann::json::array();
  // Only looks at the requests and clears none, so showing them does not change what the next
  // start will do.
  if (const auto* services = board.Find<vexasim::FlashServices>();
      services != nullptr && services->ClearNvPending())
    pending.push_back("ClearNV");
  if (const auto* store = board.Find<vexasim::VariableStore>()) {
    // The variable's presence is the request; its value is not read.
    if (store->Contains(vexasim::VariableStore::Wide("FTMActiveFlag"),
                        vexasim::kCpuTempMaxLimitGuid))
      pending.push_back("FTMActiveFlag");
    uint32_t indications = 0;
    // Other bits do not count: a value of 3 is listed, a value of 2 is not. In UEFI, bit 0 asks
    // the firmware to enter its setup at the next boot.
    if (store->ReadField(vexasim::VariableStore::Wide("OsIndications"),
                         vexasim::kEfiGlobalVariableGuid, 0, 1, &indications) &&
        (indications & 1) != 0)
      pending.push_back("OsIndications bit 0");
  }
  return pending;
}

void PrintStart(const nlohmann::json& start) {
  const std::string kind = start.value("kind", "none");
  // Has to come before the lines below: the object LastStart makes up for this case says `started`
  // but has no `firmware` to print.
  if (kind == "none") {
    std::cout << "Start:    not restarted since the board was built\n";
    return;
  }
  std::cout << "Start:    #" << start.value("count", 0) << ", " << kind << ", "
            << (start.value("started", false)
                    ? "started " + start["firmware"].value("version", "") + " (" +
                          start["firmware"].value("date", "") + ")"
                    : "does not start: " + start.value("failure", std::string()))
            << "\n";
  if (start.value("setup", false)) std::cout << "Setup:    the start went into firmware setup\n";
  if (start.value("watchdog_timeout", false))
    std::cout << "Watchdog: the board was reset by the watchdog's timeout\n";
  // A missing list reads as an empty one, so a start without requests, applied items or defaults
  // prints nothing for them.
  for (const auto& r : start.value("requests", nlohmann::json::array()))
    std::cout << "Request:  " << r.value("request", "") << ": " << r.value("done", "") << "\n";
  for (const auto& a : start.value("applied", nlohmann::json::array()))
    std::cout << "Applied:  " << a.value("item", "") << " (" << a.value("variable", "") << " "
              << a.value("offset", "") << " = " << a.value("stored", 0u)
              << "): " << a.value("hardware", "") << "\n";
  for (const auto& d : start.value("defaults", nlohmann::json::array()))
    std::cout << "Default:  " << d.value("item", "") << ": " << d.value("reason", "") << "\n";
}

void PrintText(const nlohmann::json& r) {
  // Gives an empty text for a key that is missing or not a string, so partly filled objects can be
  // printed without testing each field.
  auto s = [](const nlohmann::json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
  };
  // A report with `installed` must have `running` too: the report is const here, so indexing
  // cannot add a missing key.
  if (r.contains("installed")) {
    const auto& f = r["installed"];
    std::cout << "Firmware: installed " << s(f, "model") << " " << s(f, "version") << " ("
              << s(f, "date") << "); running " << s(r["running"], "version") << " ("
              << s(r["running"], "date") << ")"
              << (r.value("pending", false) ? "; the installed image is pending: it takes effect "
                                              "at the next restart"
                                            : "")
              << "\n";
  }
  if (r.contains("waited_s"))
    std::cout << "Waited:   " << r["waited_s"].get<uint64_t>() << " s of the board's time\n";
  if (r.contains("start")) PrintStart(r["start"]);
  if (r.contains("pending_requests"))
    for (const auto& p : r["pending_requests"])
      std::cout << "Pending:  " << p.get<std::string>() << " (carried out at the next start)\n";
  if (r.contains("watchdog"))
    std::cout << "Watchdog: "
              << (r["watchdog"].value("armed", false)
                      ? "armed, " + std::to_string(r["watchdog"].value("timer", 0)) + " left"
                      : "not armed")
              << "\n";
  // Status sets `firmware` and Show sets `installed`, so a report gets one of the two kinds of
  // Firmware line.
  if (r.contains("firmware")) {
    const auto& f = r["firmware"];
    if (f.value("found", false))
      std::cout << "Firmware: " << s(f, "model") << " " << s(f, "version") << " (" << s(f, "date")
                << "), " << s(f, "brand") << "\n";
    else
      std::cout << "Firmware: no $BOOTEFI$ record\n";
  }
  if (r.contains("flash")) {
    const auto& f = r["flash"];
    std::cout << "Flash:    " << f["bytes"].get<uint32_t>() / (1024 * 1024) << " MiB, descriptor "
              << (f["descriptor"]["valid"].get<bool>() ? "valid" : "missing") << "\n";
    if (f["descriptor"].contains("regions"))
      for (const auto& region : f["descriptor"]["regions"])
        std::cout << "          " << s(region, "region") << " at " << s(region, "offset") << ", "
                  << region["bytes"].get<uint32_t>() / 1024 << " KiB\n";
  }
  if (r.contains("clock"))
    std::cout << "Clock:    " << s(r["clock"], "rtc") << " (real-time clock)\n";
  // The file is named only when the report has a folder, which AcpiDump sets. Status lists the
  // same tables, file names included, but writes none of them.
  if (r.contains("acpi"))
    for (const auto& t : r["acpi"])
      std::cout << "ACPI:     " << s(t, "signature") << " at " << s(t, "address") << ", "
                << t["bytes"].get<size_t>() << " bytes"
                << (t.contains("file") && r.contains("folder")
                        ? ", written to " + s(r, "folder") + "/" + s(t, "file")
                        : "")
                << "\n";
  if (r.contains("devices")) {
    std::string names;
    for (const auto& d : r["devices"]) names += (names.empty() ? "" : ", ") + d.get<std::string>();
    std::cout << "Devices:  " << names << "\n";
  }
  // Both keys are needed. FlashRead sets them only after its file has been written, so a failed
  // write is not announced as done.
  if (r.contains("file") && r.contains("bytes"))
    std::cout << (s(r, "command") == "flash-write" ? "Wrote:    the chip from " : "Wrote:    ")
              << s(r, "file") << ", " << r["bytes"].get<uint32_t>() << " bytes\n";
  if (r.contains("read_back"))
    std::cout << "Verify:   read back: "
              << (r["read_back"]["match"].get<bool>() ? "match" : "MISMATCH") << "\n";
  if (r.contains("outcome")) std::cout << "Outcome:  " << s(r, "outcome") << "\n";
  if (r.contains("does_not_start")) std::cout << "Board:    " << s(r, "does_not_start") << "\n";
  // The error alone goes to standard error; the lines above go to standard output, also when the
  // command failed.
  if (r.contains("error")) std::cerr << "boardtool: " << s(r, "error") << "\n";
}

void AddWatchdog(const vexasim::Board& board, nlohmann::json& report) {
  // A board without this device gets no `watchdog` key and so no line. `reset_by_timeout` tells of
  // the last start, not of the countdown running now.
  if (const auto* sio = board.Find<vexasim::SuperIo>())
    report["watchdog"] = {{"armed", sio->WatchdogEnabled()},
                          {"timer", sio->WatchdogTimer()},
                          {"reset_by_timeout", LastStart().value("watchdog_timeout", false)}};
}

nlohmann::json ClockJson(vexasim::Board& board) {
  const auto* cmos = board.Find<vexasim::Cmos>();
  // Null tells the callers to leave the `clock` key out; stored as null, the key would still exist
  // and PrintText would print a line for it.
  if (cmos == nullptr) return nullptr;
  return {{"rtc", ClockText(cmos->Seconds())}, {"virtual_ms", board.Clock().NowMs()}};
}

}  // namespace

void Emit(bool json, const nlohmann::json& report) {
  // The schema goes into a copy, so the caller's report is not changed and the text form does not
  // see it.
  nlohmann::json document = report;
  document["schema"] = kJsonSchema;
  // Texts taken from table or flash bytes need not be valid UTF-8. With `replace` such bytes
  // become replacement characters, where the default handler would throw.
  if (json)
    std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  else
    PrintText(report);
}

int Status(const Options& options, const std::string& unused, nlohmann::json& report) {
  (void)unused;
  vexasim::BoardStateFile state;
  // Opened for reading only, as this command never saves.
  if (int code = PrepareBoard(options, state, false, report); code != kExitDone) return code;
  vexasim::Board& board = vexasim::CurrentBoard();
  if (const auto* chip = board.Find<vexasim::FlashChip>()) {
    report["firmware"] = BootEfiJson(InstalledBootEfi(*chip));
    report["flash"] = {{"bytes", kChipBytes},
                       {"descriptor", DescriptorJson(chip->Range(0, 0x1000))}};
  }
  if (nlohmann::json clock = ClockJson(board); !clock.is_null()) report["clock"] = clock;
  if (const auto* acpi = board.Find<vexasim::AcpiTables>()) {
    // An address of 0 is reported as null, so a reader of the JSON cannot take it for a real
    // location.
    report["rsdp"] = acpi->RsdpAddress() != 0 ? nlohmann::json(Hex(acpi->RsdpAddress())) : nullptr;
    nlohmann::json tables = nlohmann::json::array();
    for (const AcpiTable& t : ReadAcpiTables(*acpi)) tables.push_back(AcpiJson(t));
    report["acpi"] = tables;
  }
  nlohmann::json devices = nlohmann::json::array();
  for (const auto& d : board.Devices()) devices.push_back(d->Name());
  report["devices"] = devices;
  // A board that does not start is a finding here, not a failure: the exit code stays kExitDone.
  // Start returns kExitNoStart for the same condition.
  if (const std::string why = vexasim::NotStartedMessage(board, options.board_file); !why.empty())
    report["does_not_start"] = why;
  return kExitDone;
}

int AcpiDump(const Options& options, const std::string& folder, nlohmann::json& report) {
  vexasim::BoardStateFile state;
  if (int code = PrepareBoard(options, state, false, report); code != kExitDone) return code;
  const auto* acpi = vexasim::CurrentBoard().Find<vexasim::AcpiTables>();
  if (acpi == nullptr) return Fail(report, kExitBoard, "the board has no ACPI tables");
  std::error_code ec;
  // A folder that already exists is no error; missing parent folders are made as well.
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return Fail(report, kExitUsage, "cannot make the folder '" + folder + "': " + ec.message());
  report["folder"] = folder;
  nlohmann::json tables = nlohmann::json::array();
  // Stops at the first table that cannot be written. Files written before it stay in the folder,
  // but the report then has no `acpi` list.
  for (const AcpiTable& t : ReadAcpiTables(*acpi)) {
    std::string error;
    if (!vexasim::WriteFileAtomically(folder + "/" + t.file, t.bytes.data(), t.bytes.size(),
                                      &error))
      return Fail(report, kExitUsage, error);
    tables.push_back(AcpiJson(t));
  }
  report["acpi"] = tables;
  return kExitDone;
}

int FlashRead(const Options& options, const std::string& file, nlohmann::json& report) {
  vexasim::BoardStateFile state;
  int code = PrepareBoard(options, state, false, report);
  if (code != kExitDone) return code;
  const vexasim::FlashChip* chip = Chip(report, &code);
  if (chip == nullptr) return code;
  std::string error;
  if (!vexasim::WriteFileAtomically(file, chip->Contents(), kChipBytes, &error))
    return Fail(report, kExitUsage, error);
  report["file"] = file;
  report["bytes"] = kChipBytes;
  // The file as the next reader will see it.
  std::vector<uint8_t> saved;
  if (!vexasim::ReadExactFile(file, kChipBytes, &saved, &error))
    return Fail(report, kExitUsage, "cannot read back '" + file + "': " + error);
  // Compares what was read back from the file with the chip itself, so `match` speaks for the
  // stored file and not just for a write that reported success.
  const int64_t differs = FirstDifference(saved.data(), chip->Contents());
  report["read_back"] = {{"match", differs < 0}};
  if (differs >= 0) {
    report["read_back"]["first_difference"] = Hex(static_cast<uint64_t>(differs));
    report["outcome"] = "failed";
    return Fail(report, kExitUsage, "'" + file + "' does not read back as the chip");
  }
  report["outcome"] = "saved";
  return kExitDone;
}

int FlashWrite(const Options& options, const std::string& file, nlohmann::json& report) {
  // Argument and image are checked before the board is opened, so a missing --board or an image of
  // the wrong size leaves the state file untouched.
  if (options.board_file.empty())
    return Fail(report, kExitUsage,
                "flash-write needs --board FILE: the board keeps its flash in its state file");
  std::vector<uint8_t> image;
  int code = kExitDone;
  if (!LoadImage(file, &image, report, &code)) return code;
  vexasim::BoardStateFile state;
  if ((code = PrepareBoard(options, state, true, report)) != kExitDone) return code;
  vexasim::FlashChip* chip = Chip(report, &code);
  if (chip == nullptr) return code;
  report["file"] = file;
  report["bytes"] = kChipBytes;
  // The result only adds a reason to the error text below. Whether the write succeeded is decided
  // by comparing the whole chip with the image.
  const bool programmed = chip->ProgramExternally(0, image.data(), kChipBytes);
  const int64_t differs = FirstDifference(chip->Contents(), image.data());
  report["read_back"] = {{"match", differs < 0}};
  code = kExitDone;
  report["outcome"] = "written";
  // The chip may already hold part of the new image, so this does not return: the code is kept and
  // the board is still saved below.
  if (differs >= 0) {
    report["read_back"]["first_difference"] = Hex(static_cast<uint64_t>(differs));
    report["outcome"] = "failed after writing";
    code = Fail(report, kExitFailedAfterWrite,
                std::string(programmed ? "" : "a block of the chip failed to erase or program; ") +
                    "the chip differs from '" + file + "' from offset " +
                    Hex(static_cast<uint64_t>(differs)));
  }
  std::string error;
  // A board whose firmware did not start is off while the programmer is on
  // it; once the chip holds a firmware again it is powered up.
  if (code == kExitDone && !StartRecord().Started()) {
    if (!vexatools::RestartBoard(options.variant_file, vexasim::StartKind::kCold, &error))
      return Fail(report, kExitBoard, error);
    report["start"] = LastStart();
  }
  // Saved after a failed write as well, because the flash in the state file has to show what the
  // chip now holds. If saving fails too, its error and code replace the earlier ones.
  if (!vexatools::SaveBoard(state, options.variant_file, &error))
    return Fail(report, kExitBoard, error);
  // Judged only after a write that matched, so that the mismatch error is not replaced. The board
  // has been saved by now, and the next run finds it with this image.
  if (const std::string why = vexasim::NotStartedMessage(vexasim::CurrentBoard(), file);
      code == kExitDone && !why.empty())
    return Fail(report, kExitNoStart, why);
  return code;
}

namespace {

// Common part of Restart and PowerCycle, which differ only in the kind of start. The state file is
// opened for writing before the restart, as the result is saved over it.
int Start(const Options& options, vexasim::StartKind kind, nlohmann::json& report) {
  vexasim::BoardStateFile state;
  if (int code = PrepareBoard(options, state, true, report); code != kExitDone) return code;
  std::string error;
  if (!vexatools::RestartBoard(options.variant_file, kind, &error))
    return Fail(report, kExitBoard, error);
  // Without a state file there is nothing to save to, and the restart lasts only for this run.
  if (!options.board_file.empty() && !vexatools::SaveBoard(state, options.variant_file, &error))
    return Fail(report, kExitBoard, error);
  // Read after SaveBoard, which may itself restart a board whose watchdog ran out; the report then
  // shows that last start.
  report["start"] = LastStart();
  // The new state is already saved at this point, so a board that fails to start is kept that way
  // for the next run.
  if (const std::string why =
          vexasim::NotStartedMessage(vexasim::CurrentBoard(), options.board_file);
      !why.empty())
    return Fail(report, kExitNoStart, why);
  return kExitDone;
}

}  // namespace

int Restart(const Options& options, const std::string& unused, nlohmann::json& report) {
  (void)unused;
  return Start(options, vexasim::StartKind::kWarm, report);
}

int PowerCycle(const Options& options, const std::string& unused, nlohmann::json& report) {
  (void)unused;
  return Start(options, vexasim::StartKind::kCold, report);
}

int Show(const Options& options, const std::string& unused, nlohmann::json& report) {
  (void)unused;
  vexasim::BoardStateFile state;
  if (int code = PrepareBoard(options, state, false, report); code != kExitDone) return code;
  const vexasim::Board& board = vexasim::CurrentBoard();
  // The firmware the board runs comes from the start record, while `installed` below is read from
  // the chip. The two can differ between a flash write and the next restart.
  const nlohmann::json running = StartRecord().RunningFirmware();
  report["running"] = running;
  if (const auto* chip = board.Find<vexasim::FlashChip>()) {
    const vexasim::BootEfiInfo info = InstalledBootEfi(*chip);
    report["installed"] = BootEfiJson(info);
    // A difference in either is enough: an image with the same version but another date is pending
    // too.
    report["pending"] =
        info.version != running.value("version", "") || info.date != running.value("date", "");
  }
  report["start"] = LastStart();
  report["pending_requests"] = PendingRequests(board);
  AddWatchdog(board, report);
  if (const std::string why = vexasim::NotStartedMessage(board, options.board_file); !why.empty())
    report["does_not_start"] = why;
  return kExitDone;
}

// Nobody at the board: its time passes as it does on a running board (the
// clock, the energy counter, the watchdog's countdown and the reset it
// raises), then the board is saved as it is.
int Wait(const Options& options, const std::string& seconds, nlohmann::json& report) {
  // The limit is 365 days. In milliseconds that is 31536000000, more than 32 bits can hold, so the
  // count is kept in 64 bits.
  constexpr uint64_t kMostSeconds = 31536000;
  uint64_t wait = 0;
  // The range is looked at only once the text has parsed as a number; 0 is accepted and lets no
  // time pass.
  if (vexasim::ParseNumber(seconds, &wait) != vexasim::NumberText::kNumber || wait > kMostSeconds)
    return Fail(report, kExitUsage,
                "SECONDS must be a whole number from 0 to " + std::to_string(kMostSeconds) +
                    ", not \"" + seconds + "\"");
  if (options.board_file.empty())
    return Fail(report, kExitUsage,
                "wait needs --board FILE: the board keeps running in its state file");
  vexasim::BoardStateFile state;
  if (int code = PrepareBoard(options, state, true, report); code != kExitDone) return code;
  // Kept as a plain number, because the board and its record may be replaced while the time
  // passes.
  const int startsBefore = LastStart().value("count", 0);
  std::string error;
  // Nothing is saved if the run fails: the second call is made only when the first has succeeded,
  // so the state file keeps the board as it was before the wait.
  if (!vexatools::RunBoardFor(options.variant_file, wait * 1000, &error) ||
      !vexatools::SaveBoard(state, options.variant_file, &error))
    return Fail(report, kExitBoard, error);
  // Fetched only now, since a watchdog reset during the run or the save may have installed another
  // board.
  vexasim::Board& board = vexasim::CurrentBoard();
  report["waited_s"] = wait;
  // A start on the way: the watchdog ran out and reset the board.
  if (LastStart().value("count", 0) != startsBefore) report["start"] = LastStart();
  AddWatchdog(board, report);
  if (nlohmann::json clock = ClockJson(board); !clock.is_null()) report["clock"] = clock;
  if (const std::string why = vexasim::NotStartedMessage(board, options.board_file); !why.empty())
    report["does_not_start"] = why;
  return kExitDone;
}

}  // namespace boardtool
