/*
 * Works out what one set call changed by comparing the simulated board's records before and after
 * it. A SetEffectsWatch is built before the call and notes how far the access log and the variable
 * service's requests have come; Finish() turns what was added since into short texts, variable
 * writes into `stored` and programmed registers into `applied`. SetEffects then words those two
 * lists for the listing and for JSON.
 */
#include "set_effects.h"

#include <algorithm>
#include <cstdio>

#include "board/board.h"
#include "devices/processor.h"
#include "devices/smbus_controller.h"
#include "devices/superio.h"
#include "devices/variable_service.h"

namespace itemtool {

namespace {

using vexasim::Access;
using vexasim::AccessKind;

// The mailbox commands that change the processor's settings (the others
// read); a request the processor answered with a completion code changed
// nothing.
bool MailboxWrites(const Access& a) {
  if (a.extra != 0) return false;
  // Command 0x1A counts as a change only when it carries a nonzero value.
  return a.op == 0x11 || a.op == 0x15 || a.op == 0x23 || (a.op == 0x1A && a.value != 0);
}

// The register a decoded access programmed, or "" when it programmed none.
std::string Programmed(const Access& a) {
  // A write to the mailbox MSR is left out here because the register alone does not tell a read
  // command from a write. The mailbox is reported from its decoded access below, which carries the
  // command.
  if (a.kind == AccessKind::kMsrWrite && a.address != vexasim::Processor::kMailboxMsr)
    return "MSR " + vexasim::HexKey(a.address, 3);
  if (a.kind != AccessKind::kDecoded || a.device == nullptr) return "";
  // The fields of a decoded access depend on the device: `extra` is a register for SMBus, Super
  // I/O and the monitor, but the completion code for the mailbox.
  const std::string device = a.device;
  if (device == "smbus" && (a.op == vexasim::kSmbusWriteByte || a.op == vexasim::kSmbusWriteWord))
    return "SMBus device " + vexasim::HexKey(a.address, 2) + " register " +
           vexasim::HexKey(a.extra, 2);
  if (device == "mailbox" && MailboxWrites(a))
    return "mailbox command " + vexasim::HexKey(a.op, 2) + " (domain " +
           std::to_string(a.address & 0xFF) + ")";
  // Selecting a logical device or a bank only chooses where the next access
  // goes.
  if (device == "superio" && a.op == vexasim::SuperIo::kWrite &&
      a.extra != vexasim::SuperIo::kDeviceSelect)
    return "Super I/O device " + vexasim::HexKey(a.address, 2) + " register " +
           vexasim::HexKey(a.extra, 2);
  if (device == "hwm" && a.op == vexasim::SuperIo::kWrite)
    return "hardware monitor bank " + std::to_string(a.address) + " register " +
           vexasim::HexKey(a.extra, 2);
  if (device == "pch-gpio") return "GPIO pad " + vexasim::HexKey(a.address, 8);
  return "";
}

std::string Ascii(const std::u16string& name) {
  std::string text;
  for (char16_t c : name) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

// Keeps the order of first appearance. Dropping empty entries lets Finish() pass on each access
// without first asking whether it programmed something.
void AddOnce(std::vector<std::string>* list, const std::string& entry) {
  if (!entry.empty() && std::find(list->begin(), list->end(), entry) == list->end())
    list->push_back(entry);
}

// Null when the board has no variable service, so callers check before use.
const vexasim::VariableService* Service() {
  return vexasim::CurrentBoard().Find<vexasim::VariableService>();
}

}  // namespace

// A set that was both stored and applied is "now": the applied list is looked at first.
const char* SetEffects::Effective() const {
  if (!applied.empty()) return "now";
  if (!stored.empty()) return "next restart";
  return "never";
}

std::string SetEffects::Text(bool store, bool apply, bool held) const {
  auto joined = [](const std::vector<std::string>& list) {
    std::string text;
    for (const auto& entry : list) text += (text.empty() ? "" : ", ") + entry;
    return text;
  };
  // The order matters: a held value explains the lack of changes whatever bits were given, so it
  // comes before the hints about --apply and --store.
  if (!Changed()) {
    if (held)
      return "  nothing stored or applied: the provider holds the value for the items set after "
             "it in this run\n";
    if (!apply) return "  nothing stored or applied: this item takes effect only with --apply\n";
    return std::string("  nothing stored or applied") +
           (store ? "" : ": this item may take effect only with --store") + "\n";
  }
  std::string text;
  if (!stored.empty())
    text += "  stored in firmware variable " + joined(stored) +
            (applied.empty() ? ": takes effect at the next restart" : "") + "\n";
  if (!applied.empty()) text += "  applied to " + joined(applied) + "\n";
  return text;
}

// `set` must be a JSON object or null, since a string key on another JSON type throws.
void SetEffects::AddTo(nlohmann::json* set) const {
  (*set)["stored"] = stored;
  (*set)["applied"] = applied;
  (*set)["effective"] = Effective();
}

SetEffectsWatch::SetEffectsWatch()
    : log_mark_(vexasim::CurrentBoard().Log().Entries().size()),
      request_mark_(Service() != nullptr ? Service()->RequestCount() : 0) {}

SetEffects SetEffectsWatch::Finish() const {
  SetEffects effects;
  if (const vexasim::VariableService* service = Service()) {
    const auto& requests = service->Requests();
    // RequestCount() is a running total, while the list may hold fewer requests than were made.
    // With 3 made and 10 held, reading starts at 7; with 12 made and 10 held, it starts at 0.
    const uint64_t made = service->RequestCount() - request_mark_;
    const size_t first = made < requests.size() ? requests.size() - made : 0;
    for (size_t i = first; i < requests.size(); ++i) {
      const auto& r = requests[i];
      if (r.command != vexasim::VariableService::kWriteCommand || !r.known) continue;
      AddOnce(&effects.stored, Ascii(r.name) + " offset " + vexasim::HexKey(r.offset, 3) + ", " +
                                   std::to_string(r.size) + (r.size == 1 ? " byte" : " bytes"));
    }
  }
  const auto& entries = vexasim::CurrentBoard().Log().Entries();
  for (size_t i = std::min(log_mark_, entries.size()); i < entries.size(); ++i)
    AddOnce(&effects.applied, Programmed(entries[i]));
  return effects;
}

}  // namespace itemtool
