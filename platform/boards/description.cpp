#include "boards/description.h"

#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/names.h"
#include "common/number.h"
#include "devices/installers.h"

namespace vexasim {

namespace {

constexpr uint64_t k8 = 0xFF, k16 = 0xFFFF, k32 = 0xFFFFFFFF, k64 = UINT64_MAX;
constexpr int64_t kForever = -1;

constexpr Rule FlagKey(const char* key, const char* meaning = "") {
  return {.key = key, .holds = Holds::kFlag, .meaning = meaning};
}
constexpr Rule NumberKey(const char* key, int64_t minimum, uint64_t maximum,
                         const char* meaning = "") {
  return {.key = key,
          .holds = Holds::kNumber,
          .minimum = minimum,
          .maximum = maximum,
          .meaning = meaning};
}
constexpr Rule NumbersKey(const char* key, uint64_t maximum, const char* meaning = "") {
  return {.key = key, .holds = Holds::kNumbers, .maximum = maximum, .meaning = meaning};
}
constexpr Rule TextKey(const char* key) {
  return {.key = key, .holds = Holds::kText};
}
// A value the device model checks further with `check`.
constexpr Rule Checked(Rule rule, decltype(Rule::check) check) {
  rule.check = check;
  return rule;
}
constexpr Rule SectionKey(const char* key, std::span<const Rule> keys) {
  return {.key = key, .holds = Holds::kSection, .inner = keys};
}
constexpr Rule FaultsKey(std::span<const Rule> knobs) {
  return {.key = "faults", .holds = Holds::kFaults, .inner = knobs};
}
// An object keyed by numbers from `minimum` to `maximum`; `value` (one rule,
// its key unused) says what each holds.
constexpr Rule MapKey(const char* key, uint64_t maximum, std::span<const Rule> value,
                      const char* meaning = "") {
  return {.key = key, .holds = Holds::kMap, .maximum = maximum, .inner = value, .meaning = meaning};
}

// --- fault knobs, one table per device ---
constexpr Rule kAbsent = FlagKey("absent", "the device is not on the board: it does not answer");
constexpr Rule kUnmappable =
    NumbersKey("unmappable_pages", k64, "the 4 KiB pages holding these addresses cannot be mapped");
constexpr Rule kStuckSemaphore =
    NumberKey("stuck_semaphore", kForever, k32,
              "the firmware holds the semaphore for this many ms from the start (-1: for ever)");

constexpr Rule kCompletionCode[] = {NumberKey("", 0, k8)};
constexpr Rule kProcessorFaults[] = {
    NumberKey("busy_polls", kForever, k32,
              "each mailbox request keeps the run bit set for this many reads (-1: busy for ever, "
              "no request starts)"),
    FlagKey("readback_differs",
            "every second mailbox read after a request returns a word differing in both halves"),
    MapKey("completion_codes", k8, kCompletionCode,
           "per mailbox command, the completion code it ends with; a request with a non-zero "
           "code changes nothing"),
};
constexpr Rule kAcpiFaults[] = {
    kAbsent,
    FlagKey("rsdp_missing", "no RSDP in the BIOS area"),
    kUnmappable,
};
constexpr Rule kPciFaults[] = {kAbsent, kUnmappable};
constexpr Rule kMappingCount[] = {NumberKey("", 1, k32)};
constexpr Rule kMemoryFaults[] = {
    kUnmappable,
    NumbersKey("refused_allocations", k32,
               "a contiguous allocation of one of these sizes in bytes fails"),
    NumbersKey("failed_mappings", k32,
               "the nth mapping, counted from 1 since the knobs were last changed, fails"),
    NumbersKey("failed_allocations", k32,
               "the nth contiguous allocation, counted from 1 since the knobs were last "
               "changed, fails"),
    MapKey("failed_page_mappings", k64, kMappingCount,
           "per page (any address in it), the nth mapping touching it, counted from 1 since the "
           "knobs were last changed, fails"),
};
constexpr Rule kAbsentOnly[] = {kAbsent};
constexpr Rule kVariableServiceFaults[] = {
    kAbsent,
    NumberKey("fill_past_size", 0, k8,
              "a read of a field narrower than 4 bytes fills the value word's bytes past the "
              "field with this byte"),
};
constexpr Rule kGlobalLockFaults[] = {kAbsent, kStuckSemaphore};
constexpr Rule kFlashFaults[] = {
    kAbsent,
    NumbersKey("erase_fails", k32, "erasing the 4 KiB block holding an offset fails"),
    NumbersKey("write_fails", k32, "writing into the block holding an offset fails"),
    NumbersKey("write_flips_bit", k32,
               "a write over an offset reports success but leaves bit 0 of that byte inverted"),
};
constexpr Rule kFlashServicesFaults[] = {
    kAbsent,
    FlagKey("verification_refused", "every capsule fails the firmware's verification"),
    NumberKey("chunk_refused_at", kForever, k32,
              "the firmware refuses the capsule chunk at this offset (-1: none)"),
};
constexpr Rule kPchGpioFaults[] = {kUnmappable};
constexpr Rule kSmbusFaults[] = {
    FlagKey("bus_error", "every transaction ends with a bus error"),
    FlagKey("never_completes", "a started transaction stays busy"),
    kStuckSemaphore,
};
constexpr Rule kSmbusTargetFaults[] = {
    kAbsent,
    NumbersKey("nack_reads", k8, "reads of these registers are not acknowledged; writes are"),
};

// --- sections ---
constexpr Rule kByte[] = {NumberKey("", 0, k8)};
constexpr Rule kWord[] = {NumberKey("", 0, k16)};
constexpr Rule kDword[] = {NumberKey("", 0, k32)};
constexpr Rule kQword[] = {NumberKey("", 0, k64)};
constexpr Rule kLevel[] = {NumberKey("", 0, 1)};
constexpr Rule kCpuidRegisters[] = {NumbersKey("", k32)};
constexpr Rule kCelsius[] = {NumberKey("", -128, 127)};

constexpr Rule kDomain[] = {
    NumberKey("max_ratio", 0, k8), FlagKey("ratio_unlocked"), FlagKey("voltage_override"),
    FlagKey("voltage_offset"),     NumberKey("vf", 0, k32),
};
constexpr Rule kDomainValue[] = {SectionKey("", kDomain)};
constexpr Rule kMailbox[] = {
    MapKey("domains", k8, kDomainValue),
    NumberKey("fivr", 0, k32),
    NumberKey("avx", 0, k32),
    NumberKey("bclk_khz", 0, 0xFFFFF),
};
constexpr Rule kGraphicsRatio[] = {NumberKey("limit", 0, k8), NumberKey("max_ratio", 0, k8)};
constexpr Rule kProcessor[] = {
    TextKey("brand"),
    MapKey("cpuid", k32, kCpuidRegisters),
    MapKey("msr", k32, kQword),
    SectionKey("mailbox", kMailbox),
    SectionKey("graphics_ratio", kGraphicsRatio),
    NumberKey("package_power_w", 0, k32),
    NumberKey("energy_counter", 0, k32),
    FaultsKey(kProcessorFaults),
};
constexpr Rule kGraphics[] = {
    FlagKey("present"),
    FlagKey("vga_disabled"),
    FlagKey("device_enabled"),
    NumberKey("vendor_id", 0, k16),
    NumberKey("device_id", 0, k16),
};
constexpr Rule kSystem[] = {FlagKey("firmware_table_function")};
// The RSDP is found by a search of the BIOS area on 16-byte boundaries, and
// its 36 bytes must lie inside the area.
constexpr Rule kAcpi[] = {
    {.key = "rsdp_address",
     .holds = Holds::kNumber,
     .minimum = 0xE0000,
     .maximum = 0xFFFD0,
     .align = 16},
    Checked(TextKey("fadt_signature"), CheckTableSignature),
    NumberKey("smi_command_port", 0, k16),
    NumberKey("pm1a_event_block", 0, k16),
    // The extra tables share the space below the DSDT.
    NumberKey("extra_rsdt_entries", 0, 1700),
    FaultsKey(kAcpiFaults),
};
constexpr Rule kPci[] = {FaultsKey(kPciFaults)};
constexpr Rule kMemory[] = {FaultsKey(kMemoryFaults)};
constexpr Rule kSmiPort[] = {FaultsKey(kAbsentOnly)};
constexpr Rule kGlobalLock[] = {FlagKey("enabled"), NumberKey("enable_after_ms", 0, k32),
                                FaultsKey(kGlobalLockFaults)};
// The shared buffer is a 4 KiB page below 4 GiB.
constexpr Rule kVariableService[] = {
    {.key = "buffer", .holds = Holds::kNumber, .maximum = 0xFFFFF000, .align = 0x1000},
    FlagKey("publish_ramb"),
    FaultsKey(kVariableServiceFaults),
};
constexpr Rule kFlash[] = {FaultsKey(kFlashFaults)};
constexpr Rule kFlashServices[] = {
    FlagKey("fsvc"),
    FlagKey("vsrv"),
    FlagKey("policy_active"),
    FlagKey("variable_service"),
    FlagKey("verify_signature"),
    Checked(TextKey("signing_key"), CheckSigningKey),
    FaultsKey(kFlashServicesFaults),
};
constexpr Rule kSuperIo[] = {Checked(MapKey("pins", k8, kLevel), CheckSuperIoPins),
                             NumberKey("bank_select", 0, k8), FaultsKey(kAbsentOnly)};
constexpr Rule kMonitor[] = {
    MapKey("temperatures", k8, kCelsius),
    MapKey("speeds", k8, kWord),
    MapKey("bytes", k8, kByte),
    FaultsKey(kAbsentOnly),
};
constexpr Rule kPchGpio[] = {MapKey("wires", k32, kLevel), MapKey("dw0", k32, kDword),
                             FaultsKey(kPchGpioFaults)};
constexpr Rule kSmbus[] = {FlagKey("present"), NumberKey("base", 0, k16), FaultsKey(kSmbusFaults)};
constexpr Rule kByteTarget[] = {FlagKey("present"), MapKey("registers", k8, kByte),
                                FaultsKey(kSmbusTargetFaults)};
constexpr Rule kWordTarget[] = {FlagKey("present"), MapKey("registers", k8, kWord),
                                FaultsKey(kSmbusTargetFaults)};
// SMBus addresses are seven bits.
constexpr Rule kByteTargetValue[] = {SectionKey("", kByteTarget)};

constexpr Rule kSections[] = {
    TextKey("name"),
    SectionKey("processor", kProcessor),
    SectionKey("graphics", kGraphics),
    SectionKey("system", kSystem),
    SectionKey("memory", kMemory),
    SectionKey("acpi", kAcpi),
    SectionKey("pci", kPci),
    SectionKey("smi_port", kSmiPort),
    SectionKey("global_lock", kGlobalLock),
    SectionKey("variable_service", kVariableService),
    {.key = "variables", .holds = Holds::kVariables},
    SectionKey("flash", kFlash),
    SectionKey("flash_services", kFlashServices),
    SectionKey("superio", kSuperIo),
    SectionKey("monitor", kMonitor),
    SectionKey("pch_gpio", kPchGpio),
    SectionKey("smbus", kSmbus),
    SectionKey("vr_controller", kByteTarget),
    SectionKey("mps2940", kWordTarget),
    MapKey("rail_adjust", 0x7F, kByteTargetValue),
    MapKey("pmic", 0x7F, kByteTargetValue),
};

std::string Shown(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, v < 0x100 ? "%" PRIu64 : "0x%" PRIX64, v);
  return text;
}

std::string Range(const Rule& rule) {
  std::string range = "a whole number from " +
                      (rule.minimum < 0 ? std::to_string(rule.minimum)
                                        : Shown(static_cast<uint64_t>(rule.minimum))) +
                      " to " + Shown(rule.maximum);
  if (rule.align > 1) range += ", a multiple of " + Shown(rule.align);
  return range;
}

bool Refuse(const std::string& path, const std::string& why, std::string* error) {
  *error = path + ": " + why;
  return false;
}

bool CheckNumber(const Rule& rule, const nlohmann::json& v, const std::string& path,
                 std::string* error) {
  bool negative = false;
  uint64_t magnitude = 0;
  bool whole = true;
  if (v.is_number_unsigned()) {
    magnitude = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    const int64_t s = v.get<int64_t>();
    negative = s < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
  } else if (v.is_string()) {
    whole = ParseNumber(v.get_ref<const std::string&>(), &magnitude) == NumberText::kNumber;
  } else {
    whole = false;
  }
  const bool inside =
      whole &&
      (negative ? rule.minimum < 0 && magnitude <= 0 - static_cast<uint64_t>(rule.minimum)
                : magnitude <= rule.maximum &&
                      (rule.minimum <= 0 || magnitude >= static_cast<uint64_t>(rule.minimum))) &&
      (negative || magnitude % rule.align == 0);
  if (inside) return true;
  return Refuse(path, "must be " + Range(rule) + ", not " + v.dump(), error);
}

bool CheckType(const Rule& rule, const nlohmann::json& v, const std::string& path,
               std::string* error);

bool CheckValue(const Rule& rule, const nlohmann::json& v, const std::string& path,
                std::string* error) {
  return CheckType(rule, v, path, error) && (rule.check == nullptr || rule.check(v, path, error));
}

bool CheckType(const Rule& rule, const nlohmann::json& v, const std::string& path,
               std::string* error) {
  switch (rule.holds) {
    case Holds::kFlag:
      return v.is_boolean() || Refuse(path, "must be true or false, not " + v.dump(), error);
    case Holds::kText:
      return v.is_string() || Refuse(path, "must be a text, not " + v.dump(), error);
    case Holds::kNumber:
      return CheckNumber(rule, v, path, error);
    case Holds::kNumbers:
      if (!v.is_array()) return Refuse(path, "must be a list of numbers, not " + v.dump(), error);
      for (size_t i = 0; i < v.size(); ++i)
        if (!CheckNumber(rule, v[i], path + "[" + std::to_string(i) + "]", error)) return false;
      return true;
    case Holds::kSection:
    case Holds::kFaults:
      if (!v.is_object())
        return Refuse(
            path,
            rule.holds == Holds::kFaults ? "must be an object of fault knobs" : "must be an object",
            error);
      return CheckKeys(rule.inner, rule.holds, v, path, error);
    case Holds::kMap: {
      if (!v.is_object()) return Refuse(path, "must be an object keyed by numbers", error);
      const Rule key = NumberKey("", 0, rule.maximum);
      for (const auto& [k, value] : v.items()) {
        const std::string at = path + "." + k;
        uint64_t n = 0;
        if (ParseNumber(k, &n) != NumberText::kNumber || n > rule.maximum)
          return Refuse(at, "the key must be " + Range(key), error);
        if (!CheckValue(rule.inner[0], value, at, error)) return false;
      }
      return true;
    }
    case Holds::kVariables:
      return CheckVariableOverrides(v, path, error);
  }
  return true;
}

}  // namespace

bool CheckKeys(std::span<const Rule> keys, Holds holds, const nlohmann::json& value,
               const std::string& path, std::string* error) {
  for (const auto& [key, v] : value.items()) {
    const std::string at = path.empty() ? key : path + "." + key;
    const Rule* rule = nullptr;
    for (const Rule& r : keys)
      if (key == r.key) rule = &r;
    if (rule == nullptr) {
      std::vector<std::string> known;
      for (const Rule& r : keys) known.emplace_back(r.key);
      const std::string nearest = NearestName(key, known, 3);
      return Refuse(at,
                    std::string(holds == Holds::kFaults ? "unknown fault" : "unknown key") +
                        (nearest.empty() ? "" : "; did you mean " + nearest + "?"),
                    error);
    }
    if (!CheckValue(*rule, v, at, error)) return false;
  }
  return true;
}

bool CheckWholeNumber(const nlohmann::json& value, int64_t minimum, uint64_t maximum,
                      const std::string& path, std::string* error) {
  return CheckNumber(NumberKey("", minimum, maximum), value, path, error);
}

std::span<const Rule> DescriptionSections() {
  return kSections;
}

std::span<const Rule> FaultKnobsOf(std::string_view section) {
  for (const Rule& s : kSections) {
    if (section != s.key) continue;
    std::span<const Rule> keys = s.inner;
    if (s.holds == Holds::kMap) keys = s.inner[0].inner;
    for (const Rule& k : keys)
      if (k.holds == Holds::kFaults) return k.inner;
  }
  return {};
}

bool CheckDescription(const nlohmann::json& description, std::string* error) {
  if (!description.is_object())
    return Refuse("board description", "is not a JSON object of sections", error);
  return CheckKeys(kSections, Holds::kSection, description, "", error);
}

}  // namespace vexasim
