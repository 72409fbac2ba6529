#include "identity.h"

#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "firmware/firmware_start.h"
#include "hwaccess/bytes.h"

namespace flashtool {

namespace {

// The installed image with its top MiB (where the $BOOTEFI$ record is)
// read: the rest of the part is not needed for the record.
const uint8_t* InstalledTop(const vexasim::FlashChip& flash) {
  constexpr uint32_t kTopWindow = 0x100000;
  return flash.Range(vexasim::kFlashImageSize - kTopWindow, kTopWindow);
}

FirmwareRecord RecordOf(const vexasim::BootEfiInfo& info) {
  if (!info.found) return {};
  return {true, info.model, info.brand, info.project, info.version, info.date};
}

// The ranges of the flash (in 4 KiB blocks) where the capsule's image
// differs from the installed one: what an update would change.
std::vector<ChangedRange> ChangedRanges(const uint8_t* image, int64_t* bytes) {
  std::vector<ChangedRange> ranges;
  *bytes = 0;
  const auto* flash = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  if (flash == nullptr) return ranges;
  const uint8_t* installed = flash->Contents();
  constexpr uint32_t kBlock = vexasim::FlashChip::kEraseBlock;
  for (uint32_t at = 0; at < vexasim::kFlashImageSize; at += kBlock) {
    if (std::memcmp(image + at, installed + at, kBlock) == 0) continue;
    uint32_t end = at + kBlock;
    while (end < vexasim::kFlashImageSize && std::memcmp(image + end, installed + end, kBlock) != 0)
      end += kBlock;
    ranges.push_back({at, end - at});
    *bytes += end - at;
    at = end - kBlock;
  }
  return ranges;
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& text, std::vector<unsigned long>* out) {
    size_t at = 0;
    while (at <= text.size()) {
      const size_t end = std::min(text.find('.', at), text.size());
      const std::string part = text.substr(at, end - at);
      if (part.empty() || part.size() > 9 ||
          part.find_first_not_of("0123456789") != std::string::npos)
        return false;
      out->push_back(std::stoul(part));
      at = end + 1;
    }
    return true;
  };
  std::vector<unsigned long> pa, pb;
  if (!parts(a, &pa) || !parts(b, &pb)) return a < b ? -1 : (a == b ? 0 : 1);
  pa.resize(std::max(pa.size(), pb.size()), 0);
  pb.resize(pa.size(), 0);
  return pa < pb ? -1 : (pa == pb ? 0 : 1);
}

InstalledFirmware InstalledFirmwareNow() {
  const auto* flash = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  if (flash == nullptr) return {};
  InstalledFirmware installed{
      true, RecordOf(vexasim::ReadBootEfi(InstalledTop(*flash))), {}, false};
  if (const auto* start = vexasim::CurrentBoard().Find<vexasim::FirmwareStartRecord>()) {
    const nlohmann::json running = start->RunningFirmware();
    installed.running = {running.value("version", ""), running.value("date", "")};
    installed.pending = installed.record.version != installed.running->first ||
                        installed.record.date != installed.running->second;
  }
  return installed;
}

const uint8_t* CapsuleImage(const std::vector<uint8_t>& capsule) {
  constexpr size_t kRomOffsetAt = 28;
  if (capsule.size() < kRomOffsetAt + 2) return nullptr;
  const uint16_t romOffset = vexa::LoadLe16(capsule.data() + kRomOffsetAt);
  if (uint64_t{romOffset} + vexasim::kFlashImageSize > capsule.size()) return nullptr;
  return capsule.data() + romOffset;
}

bool CheckIdentity(const Options& options, const std::vector<uint8_t>& capsule, Report& report,
                   int* exit) {
  const uint8_t* image = CapsuleImage(capsule);
  vexasim::BootEfiInfo incoming;
  if (image != nullptr) incoming = vexasim::ReadBootEfi(image);
  const auto* flash = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  vexasim::BootEfiInfo installed;
  if (flash != nullptr) installed = vexasim::ReadBootEfi(InstalledTop(*flash));
  report.capsule->firmware = RecordOf(incoming);

  std::vector<std::string> overridden;
  auto refuse = [&](const std::string& why, const char* check) {
    if (options.force && std::string(check) == "model") {
      overridden.push_back(why);
      return false;
    }
    report.outcome = "refused";
    report.identity_refused = check;
    *exit = Fail(report, kExitRefused, why + "; nothing was uploaded");
    return true;
  };
  if (!incoming.found) {
    if (refuse("the capsule's image has no $BOOTEFI$ record, so it names no board "
               "(--force flashes it anyway)",
               "model"))
      return false;
  } else if (installed.found && incoming.model != installed.model) {
    if (refuse("the capsule is firmware for " + incoming.model + ", this board is " +
                   installed.model + " (--force flashes it anyway)",
               "model"))
      return false;
  }
  if (incoming.found && installed.found) {
    report.version_change = installed.version + " \u2192 " + incoming.version;
    const int order = CompareVersions(incoming.version, installed.version);
    if (order == 0 && !options.allow_reinstall &&
        refuse("the capsule holds the installed version " + installed.version +
                   " (--allow-reinstall flashes it again)",
               "reinstall"))
      return false;
    if (order < 0 && !options.allow_older &&
        refuse("the capsule holds " + incoming.version + ", older than the installed " +
                   installed.version + " (--allow-older goes back to it)",
               "older"))
      return false;
  }
  report.forced = overridden;
  if (image != nullptr) report.changes = ChangedRanges(image, &report.bytes_changed);
  return true;
}

}  // namespace flashtool
