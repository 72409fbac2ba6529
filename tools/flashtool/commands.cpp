/*
 * Carries out the tool's commands (check, update, backup, info and the two that build capsules)
 * and reports their outcome. Run picks the command, which fills a JSON report as it goes and
 * returns an exit code; Emit then prints that report as JSON or text. Commands that talk to the
 * update library first put the board in place with PrepareBoard and then call LoadLibrary. Check
 * and update share RunCheck, which goes from file size to identity, library check, flashing,
 * read-back and saving the board, and stops at the first refusal. During flashing the library
 * calls OnStep, which records progress and touched blocks in the global g_progress for the later
 * comparison.
 */
#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "board/state_file.h"
#include "board/update_library.h"
#include "boards/boards.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "devices/flash_services.h"
#include "hwaccess/bytes.h"
#include "hwaccess/hwio.h"
#include "verify.h"

namespace flashtool {

namespace {

// Run flags of the firmware update library, by name.
struct FlagName {
  const char* name;
  uint32_t bit;
  const char* help;
};
// ParseFlags, FlagNames, FlagHelp and the flag list in the report are all driven by this table, so
// a new row is enough to make a flag known to them. Together the bits make 0x0000BD18; ParseFlags
// refuses a number with any bit outside that mask. Row order is the order in which names are
// printed.
constexpr FlagName kFlagNames[] = {
    {"skip-board-checks", 0x00000008, "skip the installed firmware's identity checks"},
    {"alt-method", 0x00000010, "verification method 4, direct flashing for every caller"},
    {"partial", 0x00000100, "leave the boot block and main volumes alone"},
    {"write-record-area", 0x00000400, "write the record area whole (no record merge)"},
    {"clear-nv", 0x00000800, "ask the firmware to clear the NV store"},
    {"replace-bsa", 0x00001000, "take the new BSA_ record instead of keeping the installed one"},
    {"skip-fv-check", 0x00002000, "with partial: skip the volume layout check"},
    {"set-ftm-active", 0x00008000, "set FTMActiveFlag after a successful update"},
};

constexpr uint32_t kFlashBytes = vexasim::kFlashImageSize;
// OnStep marks blocks as touched for these two step commands; steps with another command value
// still move the progress on.
constexpr uint32_t kStepErase = 0x22;
constexpr uint32_t kStepWrite = 0x23;
// An update result that RunCheck counts as having written to the flash, even when no erase or
// write step was reported.
constexpr uint32_t kFlashStepFailed = 0x80000030u;

bool WriteFile(const std::string& path, const uint8_t* data, size_t size, std::string* error) {
  return vexasim::WriteFileAtomically(path, data, size, error);
}

// Returns the code it was given so that callers can write "return Fail(...)" and keep the report
// and the process exit code in step. A second call replaces the earlier error and exit code; the
// outcome field is left as it was.
int Fail(nlohmann::json& report, int code, const std::string& error) {
  report["error"] = error;
  report["exit_code"] = code;
  return code;
}

// The installed image with its top MiB (where the $BOOTEFI$ record is)
// read: the rest of the part is not needed for the record.
const uint8_t* InstalledTop(const vexasim::FlashChip& flash) {
  // For the 32 MiB part the window starts at 0x02000000 - 0x00100000 = 0x01F00000.
  constexpr uint32_t kTopWindow = 0x100000;
  return flash.Range(kFlashBytes - kTopWindow, kTopWindow);
}

// Gives null without a flash chip and an object with found=false when the chip holds no record.
// PrintText relies on the difference: it prints nothing for null and "no $BOOTEFI$ record" for the
// object.
nlohmann::json InstalledFirmware() {
  const auto* flash = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  if (flash == nullptr) return nullptr;
  const vexasim::BootEfiInfo info = vexasim::ReadBootEfi(InstalledTop(*flash));
  if (!info.found) return {{"found", false}};
  return {{"found", true},           {"model", info.model},     {"brand", info.brand},
          {"project", info.project}, {"version", info.version}, {"date", info.date}};
}

// Progress of an update run from the step reports and the block counter.
// On a terminal the bar is redrawn at most ten times a second (and at the
// end); off a terminal a line is written at every tenth of the way.
enum class ProgressStyle { kNone, kBar, kLines };
// RunCheck replaces the whole record before it calls the library, so marks and counts from an
// earlier run in the same process cannot leak into the next one.
struct Progress {
  // False during the library's check, which gets the same callback as the update; OnStep then
  // returns before it uses counter.
  bool updating = false;
  ProgressStyle style = ProgressStyle::kNone;
  // Blocks to write as counted by the library's check; the bar and the percentages are measured
  // against it.
  int32_t total = 0;
  // Starts at -1 so that a first report of 0 blocks done still counts as an advance in OnStep.
  int32_t shown = -1;
  // Stays -1 until DrawBar has run, which is how RunCheck knows whether a bar is on the screen and
  // needs a closing newline.
  int32_t drawn = -1;  // blocks shown at the last redraw
  int tenths = 0;      // tenths written as lines
  std::chrono::steady_clock::time_point last_draw{};
  // Set by the first erase or write step. It decides whether a failed update is reported as
  // refused or as failed after writing.
  bool wrote = false;
  // Points at the library's own count of blocks still to do, so the library object must outlive
  // its use here. It is volatile so that OnStep reads the current value on each call.
  const volatile int32_t* counter = nullptr;
  // The 4 KiB blocks the update run erased or wrote, from its step reports.
  std::vector<bool> touched = std::vector<bool>(kFlashBytes / 0x1000, false);
};
// Global because the callback gets nothing but the step record and so has no other way to reach
// the state of the run.
Progress g_progress;

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Multiplies in 64 bits so that done * 100 cannot overflow, and treats a total of 0 or less as 1
// to avoid dividing by zero. The result is rounded down: 1700 of 8192 blocks gives 20.
int Percent(int32_t done, int32_t total) {
  return static_cast<int>(int64_t{done} * 100 / (total > 0 ? total : 1));
}

void DrawBar() {
  const int32_t total = g_progress.total > 0 ? g_progress.total : 1;
  const int width = 40;
  // The two %.*s precisions cut a 40-character string of marks and one of blanks so that together
  // they stay 40 wide. With 2048 of 8192 blocks done, filled is 2048 * 40 / 8192 = 10, followed by
  // 30 blanks.
  const int filled = static_cast<int>(int64_t{g_progress.shown} * width / total);
  std::fprintf(stderr, "\r[%.*s%.*s] %3d%% %d/%d blocks", filled,
               "########################################", width - filled,
               "                                        ", Percent(g_progress.shown, total),
               g_progress.shown, g_progress.total);
  // The line ends without a newline, so it is flushed by hand. Progress goes to stderr and leaves
  // stdout to the report.
  std::fflush(stderr);
  g_progress.drawn = g_progress.shown;
  g_progress.last_draw = std::chrono::steady_clock::now();
}

// Shows the current count in the style of the run. With final set, the bar skips the time limit
// but still draws the count reached, so a run that stopped halfway is not shown as complete.
void ShowProgress(bool final) {
  if (g_progress.style == ProgressStyle::kBar) {
    // Reaching the total is let through whatever the time since the last redraw; otherwise a quick
    // finish could leave the bar short of 100%.
    if (g_progress.shown != g_progress.drawn &&
        (final || g_progress.shown == g_progress.total ||
         std::chrono::steady_clock::now() - g_progress.last_draw >= kRedrawInterval))
      DrawBar();
  } else if (g_progress.style == ProgressStyle::kLines) {
    const int tenths = Percent(g_progress.shown, g_progress.total) / 10;
    // A jump over several tenths writes one line: going from 12% to 47% prints 40% and skips 20%
    // and 30%. Because tenths starts at 0, no line is written before 10%.
    if (tenths > g_progress.tenths) {
      g_progress.tenths = tenths;
      std::fprintf(stderr, "flashtool: %3d%% %d/%d blocks\n", tenths * 10, g_progress.shown,
                   g_progress.total);
    }
  }
}

// The callback handed to the library. It has two jobs: marking the 4 KiB blocks that VerifyWritten
// will compare, and moving the progress on.
void OnStep(const FlashStepRecord* step) {
  if (!g_progress.updating) return;  // the check run only counts
  if (step->command == kStepErase || step->command == kStepWrite) {
    g_progress.wrote = true;
    constexpr uint32_t kBlock = 0x1000;
    // The sum is taken in 64 bits so that a large offset plus length cannot wrap, then cut at the
    // end of the flash so that the index into touched stays in range.
    const uint64_t end =
        std::min<uint64_t>(uint64_t{step->flashOffset} + step->length, kFlashBytes);
    // Rounds down to the block start so that a partly covered first block is marked too. A step at
    // 0x1800 of 0x1000 bytes ends at 0x2800 and marks blocks 1 and 2.
    for (uint64_t at = step->flashOffset / kBlock * kBlock; at < end; at += kBlock)
      g_progress.touched[at / kBlock] = true;
  }
  // The counter holds what is left, so the work done is the difference: 100 blocks in total with
  // 30 left gives 70. The clamps keep the value between 0 and total if the counter strays outside
  // that range.
  int32_t done = g_progress.total - *g_progress.counter;
  if (done < 0) done = 0;
  if (done > g_progress.total) done = g_progress.total;
  // The counter may jump (whole regions left alone); the bar only moves on.
  if (done <= g_progress.shown) return;
  g_progress.shown = done;
  ShowProgress(false);
}

// The board for this run: the variant, then its saved state, locked for the
// run (exclusively when the run may save it).
int PrepareBoard(const Options& options, vexasim::BoardStateFile& state, bool forWriting,
                 nlohmann::json& report) {
  std::string error;
  // The variant has to be installed first, because the state file below is opened against whatever
  // CurrentBoard returns at that moment. Without a variant file the current board is kept.
  if (!options.variant_file.empty()) {
    vexasim::BoardConfig config;
    if (!vexasim::LoadVariantFile(options.variant_file, &config, &error))
      return Fail(report, kExitBoard, error);
    // Building or installing a board may throw; the exception is turned into a board error here so
    // that the run still ends with a report.
    try {
      vexasim::InstallBoard(vexasim::BuildBoard(config));
    } catch (const std::exception& e) {
      return Fail(report, kExitBoard,
                  "cannot build the board variant '" + options.variant_file + "': " + e.what());
    }
  }
  if (!options.board_file.empty() &&
      !state.Open(vexasim::CurrentBoard(), options.board_file, forWriting, &error))
    return Fail(report, kExitBoard, error);
  return kExitDone;
}

// Saves the board as the last act of an update and passes the run's own exit code through. If
// saving fails, kExitBoard replaces that code, and the error and exit code in the report are
// overwritten to match; the outcome of the update stays in the report.
int SaveBoard(vexasim::BoardStateFile& state, nlohmann::json& report, int code) {
  std::string error;
  if (!state.Save(vexasim::CurrentBoard(), &error)) return Fail(report, kExitBoard, error);
  return code;
}

// Capsules are signed with the key of the board's firmware (the board's
// description holds it, so a --variant with another key signs for that
// board).
int SigningKey(const Options& options, vexasim::CapsuleKey* key, nlohmann::json& report) {
  // Works on a copy of the options without the board file, so building a capsule neither opens nor
  // locks a saved state; the variant alone decides the key.
  vexasim::BoardStateFile none;
  Options boardOnly = options;
  boardOnly.board_file.clear();
  if (int code = PrepareBoard(boardOnly, none, false, report); code != kExitDone) return code;
  // A board without flash services has no key of its own, and the reference key is used instead.
  auto* services = vexasim::CurrentBoard().Find<vexasim::FlashServices>();
  *key = services != nullptr ? services->Config().signing_key : vexasim::kReferenceCapsuleKey;
  return kExitDone;
}

// Loads the library from the path given by the user, or from the default path when that is empty,
// and reports which board it was made for. Callers run PrepareBoard first.
int LoadLibrary(const Options& options, vexasim::UpdateLibrary& lib, nlohmann::json& report) {
  std::string error;
  const std::string path =
      options.library_path.empty() ? vexasim::UpdateLibrary::DefaultPath() : options.library_path;
  if (!lib.Load(path, &error)) return Fail(report, kExitBoard, error);
  report["board"] = {{"model", lib.model},
                     {"name", lib.model_string},
                     {"brand", lib.customer},
                     {"firmware", std::string(lib.major_version) + "." + lib.minor_version},
                     {"date", lib.date},
                     {"flash_bytes", *lib.flash_size}};
  return kExitDone;
}

nlohmann::json Result(uint32_t code, const char* message) {
  return {{"result", Hex(code)}, {"message", message}};
}

// The capsule file: a regular file of exactly the capsule's size, checked
// before a byte is read, so that a truncated or oversized file never
// reaches the firmware.
bool LoadCapsule(const std::string& path, std::vector<uint8_t>* capsule, nlohmann::json& report,
                 int* exit) {
  std::string error;
  uint64_t size = 0;
  if (!vexasim::RegularFileSize(path, &size, &error)) {
    *exit = Fail(report, kExitUsage, "cannot read the capsule '" + path + "': " + error);
    return false;
  }
  // Recorded before the size is judged, so that a refused file is still shown with its size.
  report["capsule"] = {{"file", path}, {"bytes", size}};
  // A wrong size counts as a refusal (kExitRefused), while a file that cannot be read is a usage
  // error (kExitUsage).
  if (size != vexasim::kCapsuleFileSize) {
    report["outcome"] = "refused";
    *exit = Fail(report, kExitRefused,
                 "'" + path + "' holds " + std::to_string(size) + " bytes; a capsule is exactly " +
                     std::to_string(vexasim::kCapsuleFileSize) +
                     " bytes (a 4 KiB header and the 32 MiB image): nothing was uploaded");
    return false;
  }
  if (!vexasim::ReadExactFile(path, size, capsule, &error)) {
    *exit = Fail(report, kExitUsage, error);
    return false;
  }
  return true;
}

nlohmann::json FirmwareJson(const vexasim::BootEfiInfo& info) {
  if (!info.found) return {{"found", false}};
  return {{"found", true},           {"model", info.model},     {"brand", info.brand},
          {"project", info.project}, {"version", info.version}, {"date", info.date}};
}

// The ranges of the flash (in 4 KiB blocks) where the capsule's image
// differs from the installed one: what an update would change.
nlohmann::json ChangedRanges(const uint8_t* image, int64_t* bytes) {
  // Compares block by block and joins neighbouring blocks that differ into one range. The image
  // must have kFlashBytes readable bytes, which CapsuleImage guarantees for the pointer passed in.
  // The byte total counts whole blocks, so a single changed byte adds a full block. Without a
  // flash chip the list is empty and the total 0.
  nlohmann::json ranges = nlohmann::json::array();
  *bytes = 0;
  const auto* flash = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  if (flash == nullptr) return ranges;
  const uint8_t* installed = flash->Contents();
  constexpr uint32_t kBlock = vexasim::FlashChip::kEraseBlock;
  for (uint32_t at = 0; at < kFlashBytes; at += kBlock) {
    if (std::memcmp(image + at, installed + at, kBlock) == 0) continue;
    uint32_t end = at + kBlock;
    while (end < kFlashBytes && std::memcmp(image + end, installed + end, kBlock) != 0)
      end += kBlock;
    ranges.push_back({{"offset", Hex(at)}, {"bytes", end - at}});
    *bytes += end - at;
    // Steps back one block because the loop adds one again. If the blocks at 0x3000 and 0x4000
    // differ, end is 0x5000, the range is 0x2000 bytes from 0x3000, at becomes 0x4000 and the loop
    // goes on at 0x5000.
    at = end - kBlock;
  }
  return ranges;
}

// The capsule's 32 MiB image, where the ROM offset in its header (bytes 28
// and 29) puts it, or null when the image would run past the file's end.
const uint8_t* CapsuleImage(const std::vector<uint8_t>& capsule) {
  constexpr size_t kRomOffsetAt = 28;
  // Both bytes of the offset must exist before they are read, so at least 30 bytes are needed.
  if (capsule.size() < kRomOffsetAt + 2) return nullptr;
  const uint16_t romOffset = vexa::LoadLe16(capsule.data() + kRomOffsetAt);
  // In a capsule of 4096 bytes plus 32 MiB, an offset of 4096 just fits and 4097 gives null. The
  // sum is taken in 64 bits so that it cannot wrap.
  if (uint64_t{romOffset} + kFlashBytes > capsule.size()) return nullptr;
  // Points into the caller's vector, so it is valid only as long as that vector is neither resized
  // nor destroyed.
  return capsule.data() + romOffset;
}

// The firmware in the capsule against the installed one, as fwupd does it:
// shown side by side, and refused when it is another board's, the same
// version again or an older one, unless the user said otherwise. False with
// the refusal in the report.
bool CheckIdentity(const Options& options, const std::vector<uint8_t>& capsule,
                   nlohmann::json& report, int* exit) {
  const uint8_t* image = CapsuleImage(capsule);
  vexasim::BootEfiInfo incoming;
  // With no image, incoming keeps its default state; the check for a missing record below then
  // decides what happens.
  if (image != nullptr) incoming = vexasim::ReadBootEfi(image);
  const auto* flash = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  vexasim::BootEfiInfo installed;
  if (flash != nullptr) installed = vexasim::ReadBootEfi(InstalledTop(*flash));
  report["capsule"]["firmware"] = FirmwareJson(incoming);

  nlohmann::json overridden = nlohmann::json::array();
  // Returns true when the run must stop, with the report and exit code already filled in, and
  // false when --force overrides the check. Force applies to the "model" check alone; the version
  // checks have their own options.
  auto refuse = [&](const std::string& why, const char* check) {
    if (options.force && std::string(check) == "model") {
      overridden.push_back(why);
      return false;
    }
    report["outcome"] = "refused";
    report["identity_refused"] = check;
    *exit = Fail(report, kExitRefused, why + "; nothing was uploaded");
    return true;
  };
  // When the installed firmware has no record there is no model to compare with, and a capsule
  // that does have one passes this step.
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
  // These checks also run after a forced model mismatch, so forcing an older image of another
  // board needs --allow-older as well. Without both records there is nothing to compare and the
  // step is skipped.
  if (incoming.found && installed.found) {
    report["version_change"] = installed.version + " \u2192 " + incoming.version;
    const int order = CompareVersions(incoming.version, installed.version);
    // The option is tested before refuse is called, because refuse writes the refusal into the
    // report as a side effect.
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
  if (!overridden.empty()) report["forced"] = overridden;
  // Reached only when nothing was refused, so a refused capsule is reported without the list of
  // changes.
  if (image != nullptr) {
    int64_t bytes = 0;
    report["changes"] = ChangedRanges(image, &bytes);
    report["bytes_changed"] = bytes;
  }
  return true;
}

// Reads the flash back after an update and compares every block the run
// erased or wrote with what it should hold now. The library's read-back is
// tried first; while the firmware's secure flash policy is active (and an
// update needs it active) the library refuses it, and the flash chip is read
// directly instead, as an external programmer reads the part of a real
// board. False when a block differs.
bool VerifyWritten(vexasim::UpdateLibrary& lib, const std::vector<uint8_t>& expected,
                   uint32_t flags, nlohmann::json& verify) {
  // Not zeroed: a refused read-back leaves the buffer's pages untouched.
  std::unique_ptr<uint8_t[]> readBack(new uint8_t[kFlashBytes]);
  // Passes the buffer's size in and may be changed by the call. A result of 0 with any other size
  // is not accepted as a read-back.
  uint32_t size = kFlashBytes;
  const uint32_t got = lib.get_image(readBack.get(), &size);
  verify["read_back"] = Result(got, lib.message);
  const uint8_t* flash = nullptr;
  if (got == 0 && size == kFlashBytes) {
    verify["method"] = "library read-back";
    flash = readBack.get();
  } else {
    // Frees the 32 MiB buffer, which is not needed once the chip's own contents are used.
    readBack.reset();
    const auto* chip = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
    if (chip == nullptr) {
      verify["method"] = "none";
      // With nothing to read from, match is null rather than true or false, and the function
      // returns true so that the run is not failed for a comparison that was not made.
      verify["match"] = nullptr;
      return true;
    }
    verify["method"] = "flash chip";
    flash = chip->Contents();
  }
  // Adds the comparison's fields, among them match and regions, to the method and read-back
  // already noted. The touched blocks limit it to what this run erased or wrote.
  verify.update(CompareWritten(flash, expected.data(), g_progress.touched, flags));
  return verify["match"].get<bool>();
}

std::string Bytes(int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// The first region of a verification that differs, as a sentence.
std::string Mismatch(const nlohmann::json& verify) {
  // Needs a verification that has gone through CompareWritten: the object is const, so looking up
  // a missing "regions" would not create it and is not allowed.
  for (const auto& r : verify["regions"]) {
    if (r["match"].get<bool>()) continue;
    return "the flash does not hold what was written: " + r["region"].get<std::string>() +
           " differs from offset " + r["first_difference"].get<std::string>() + " (" +
           Bytes(r["bytes_differing"].get<int64_t>()) + ", read from the " +
           verify["method"].get<std::string>() + ")";
  }
  return "the flash does not hold what was written";
}

// The shared body of Check and Update. With thenUpdate false it ends after the library's own check
// and saves no board state; with it true the state is opened for writing and the run goes on to
// flash, verify and save.
int RunCheck(const Options& options, const std::string& path, bool thenUpdate,
             nlohmann::json& report) {
  report["command"] = thenUpdate ? "update" : "check";
  report["caller_id"] = Hex(options.caller_id);
  nlohmann::json names = nlohmann::json::array();
  for (const FlagName& f : kFlagNames)
    if ((options.flags & f.bit) != 0) names.push_back(f.name);
  report["flags"] = {{"value", Hex(options.flags)}, {"names", names}};
  int code = kExitDone;
  std::vector<uint8_t> capsule;
  if (!LoadCapsule(path, &capsule, report, &code)) return code;
  vexasim::BoardStateFile state;
  if ((code = PrepareBoard(options, state, thenUpdate, report)) != kExitDone) return code;
  vexasim::UpdateLibrary lib;
  if ((code = LoadLibrary(options, lib, report)) != kExitDone) return code;
  // Has to be read before the update, since afterwards the same call describes the new firmware.
  report["installed_before"] = InstalledFirmware();
  if (!CheckIdentity(options, capsule, report, &code)) return code;

  // What the update should leave, taken before the library changes the
  // capsule buffer (it carries installed records into it) or the flash. The
  // library ignores the flags of a caller identity 0.
  std::vector<uint8_t> expected;
  const uint32_t runFlags = options.caller_id == 0 ? 0 : options.flags;
  const uint8_t* image = CapsuleImage(capsule);
  const auto* chip = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  // Left empty when there will be nothing to verify. After the update, an empty vector together
  // with options.verify means that the image or the chip was missing.
  if (thenUpdate && options.verify && image != nullptr && chip != nullptr)
    expected = ExpectedAfterUpdate(image, TakeInstalledKept(chip->Contents()), runFlags);

  g_progress = Progress{};
  g_progress.counter = lib.block_count;
  // The library takes the callback as a plain integer, hence the cast of the function's address.
  const uintptr_t callback = reinterpret_cast<uintptr_t>(&OnStep);
  *lib.caller_id = options.caller_id;
  const uint32_t checked = lib.check(capsule.data(), callback, options.flags);
  // Copied straight after the check, because the library counts this same variable down during the
  // update and the starting value is needed as the total.
  const int32_t blocks = *lib.block_count;
  report["check"] = Result(checked, lib.message);
  // Stops before the update call, so the flash is not written and the board state is not saved.
  if (checked != 0) {
    report["outcome"] = "refused";
    report["exit_code"] = kExitRefused;
    return kExitRefused;
  }
  report["blocks_to_write"] = blocks;
  // Widened before the multiplication to keep it out of 32-bit overflow; 8192 blocks give 33554432
  // bytes, the whole part.
  report["bytes_to_write"] = int64_t{blocks} * 0x1000;
  if (!thenUpdate) {
    report["outcome"] = "valid";
    report["exit_code"] = kExitDone;
    return kExitDone;
  }

  // From here on OnStep records steps. It must be set after the check and before the update, or
  // steps of the check would count as writes or those of the update would be missed.
  g_progress.updating = true;
  g_progress.total = blocks;
  // File descriptor 2 is stderr, where progress goes, so redirecting stdout to a file does not
  // switch the bar off.
  g_progress.style = options.json || options.quiet ? ProgressStyle::kNone
                     : isatty(2)                   ? ProgressStyle::kBar
                                                   : ProgressStyle::kLines;
  const uint32_t updated = lib.update(capsule.data(), callback, options.flags);
  ShowProgress(true);
  if (g_progress.style == ProgressStyle::kBar && g_progress.drawn >= 0) std::fputc('\n', stderr);
  report["update"] = Result(updated, lib.message);
  report["installed_after"] = InstalledFirmware();
  // The step reports are the main evidence. The result code covers a flash step that failed
  // without an erase or write having been reported.
  const bool wrote = g_progress.wrote || updated == kFlashStepFailed;
  report["flash_written"] = wrote;
  int exit = kExitDone;
  // Success with no erase or write step means the library left the work to the firmware. A failure
  // is split by whether the flash was touched, since only then may the board hold a partial image.
  if (updated == 0) {
    report["outcome"] = wrote ? "updated" : "handed to the firmware";
  } else if (wrote) {
    report["outcome"] = "failed after writing";
    exit = kExitFailedAfterWrite;
  } else {
    report["outcome"] = "refused";
    exit = kExitRefused;
  }
  if (wrote && !options.verify) {
    report["verify"] = {{"method", "none"}, {"skipped", true}};
  } else if (wrote && expected.empty()) {
    // Both the image and the chip were needed to work out the expected contents, so a missing
    // image explains the skip if there is one, and otherwise the missing chip does.
    report["verify"] = {{"method", "none"},
                        {"skipped", true},
                        {"reason", image != nullptr ? "the board has no flash chip to read"
                                                    : "the capsule's image runs past its end"}};
  } else if (wrote) {
    // Also runs after a failed update that had written something, so that the report shows which
    // regions hold the wrong contents. A match does not turn such a failure into success.
    nlohmann::json verify;
    const bool match = VerifyWritten(lib, expected, runFlags, verify);
    report["verify"] = verify;
    // A mismatch overrides the library's own success result: the outcome and exit code become
    // those of a failure after writing.
    if (!match) {
      report["outcome"] = "failed after writing";
      report["error"] = Mismatch(verify);
      exit = kExitFailedAfterWrite;
    }
  }
  report["exit_code"] = exit;
  // The state is saved for failed updates too, because the flash may have changed before the
  // failure.
  return SaveBoard(state, report, exit);
}

}  // namespace

// Pads to eight digits, so 0x22 becomes "0x00000022"; that is ten characters and the terminator,
// which fits the buffer.
std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// Reads names and numbers separated by ',', '+' or '|' and ORs them into *flags, which is not
// cleared first. "partial,0x800" adds 0x100 and 0x800, or 0x900. When a later token is bad, the
// bits of the earlier ones have already been set, so callers should not use the value after a
// false return.
bool ParseFlags(const std::string& text, uint32_t* flags, std::string* error) {
  size_t at = 0;
  // Running up to and including size() lets the last token be handled like the others; at then
  // becomes size() + 1 and ends the loop. An empty text makes one pass with an empty token and
  // succeeds.
  while (at <= text.size()) {
    size_t end = text.find_first_of(",+|", at);
    if (end == std::string::npos) end = text.size();
    const std::string token = text.substr(at, end - at);
    at = end + 1;
    // Doubled, leading and trailing separators are accepted and add nothing.
    if (token.empty()) continue;
    uint32_t value = 0;
    std::string why;
    // A leading digit marks a number, so a flag name in the table must not start with one.
    if (token[0] >= '0' && token[0] <= '9') {
      if (!ParseCallerId(token, &value, &why)) {
        *error = "bad flags '" + token + "': " + why;
        return false;
      }
      uint32_t known = 0;
      for (const FlagName& f : kFlagNames) known |= f.bit;
      // For 0x10C the bits 0x100 and 0x8 are known, and the message names the remaining
      // 0x00000004.
      if ((value & ~known) != 0) {
        *error = "flags '" + token + "' hold bits no run flag has (" + Hex(value & ~known) +
                 "); the flags are:\n" + FlagHelp();
        return false;
      }
      *flags |= value;
      continue;
    }
    bool known = false;
    for (const FlagName& f : kFlagNames) {
      if (token == f.name) {
        *flags |= f.bit;
        known = true;
      }
    }
    if (!known) {
      *error = "unknown flag '" + token + "'";
      return false;
    }
  }
  return true;
}

// Compares dotted versions number by number, so 1.10 is newer than 1.9 although it sorts first as
// text. Returns -1, 0 or 1 as a is older than, equal to or newer than b.
int CompareVersions(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& text, std::vector<unsigned long>* out) {
    size_t at = 0;
    while (at <= text.size()) {
      // find gives npos, the largest size_t, when no dot is left, and min turns that into the end
      // of the text.
      const size_t end = std::min(text.find('.', at), text.size());
      const std::string part = text.substr(at, end - at);
      // Nine digits at most keep the value below 2^32, so stoul cannot overflow even where
      // unsigned long has 32 bits. An empty part, as in "1..2" or "1.", makes the version
      // non-numeric.
      if (part.empty() || part.size() > 9 ||
          part.find_first_not_of("0123456789") != std::string::npos)
        return false;
      out->push_back(std::stoul(part));
      at = end + 1;
    }
    return true;
  };
  std::vector<unsigned long> pa, pb;
  // If either version is not purely numeric, both are compared as plain text.
  if (!parts(a, &pa) || !parts(b, &pb)) return a < b ? -1 : (a == b ? 0 : 1);
  // Pads the shorter version with zeros so that 1.2 equals 1.2.0. The first call brings pa to the
  // longer length, which the second then copies.
  pa.resize(std::max(pa.size(), pb.size()), 0);
  pb.resize(pa.size(), 0);
  return pa < pb ? -1 : (pa == pb ? 0 : 1);
}

// Reads a decimal or 0x number of at most 32 bits; ParseFlags uses it for numeric flags as well.
// *id is written only on success. A bare "0x" fails, because the prefix needs at least one digit
// after it and is otherwise read as decimal, where 'x' is not allowed.
bool ParseCallerId(const std::string& text, uint32_t* id, std::string* error) {
  // strtoull takes "-1" as a huge number: only digits (and 0x) are numbers.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                            std::string::npos) {
    *error = "not a number (decimal or 0x hexadecimal)";
    return false;
  }
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would make
  // a good number fail.
  errno = 0;
  // The base is given outright, so a leading zero does not mean octal: "010" is 10.
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, hex ? 16 : 10);
  // ERANGE catches what does not fit 64 bits; the comparison catches the rest, such as 4294967296.
  if (errno == ERANGE || value > 0xFFFFFFFFull) {
    *error = "more than 32 bits (at most 0xFFFFFFFF)";
    return false;
  }
  *id = static_cast<uint32_t>(value);
  return true;
}

// The reverse of ParseFlags. Bits are cleared as they are named, and what remains is added as one
// hexadecimal number: 0x104 gives "partial,0x00000004", and 0 gives an empty string.
std::string FlagNames(uint32_t flags) {
  std::string names;
  for (const FlagName& f : kFlagNames) {
    if ((flags & f.bit) == 0) continue;
    if (!names.empty()) names += ",";
    names += f.name;
    flags &= ~f.bit;
  }
  if (flags != 0) names += (names.empty() ? "" : ",") + Hex(flags);
  return names;
}

std::string FlagHelp() {
  std::string help = "Run flags (names or numbers, separated by commas):\n";
  for (const FlagName& f : kFlagNames) {
    char line[160];
    // A line longer than the buffer would be cut and lose its newline, so a new help text has to
    // fit in 160 bytes with its name and number. Names up to 18 characters keep the columns
    // aligned.
    std::snprintf(line, sizeof line, "  %-18s 0x%08X  %s\n", f.name, f.bit, f.help);
    help += line;
  }
  return help;
}

int Check(const Options& options, const std::string& capsule, nlohmann::json& report) {
  return RunCheck(options, capsule, false, report);
}

int Update(const Options& options, const std::string& capsule, nlohmann::json& report) {
  return RunCheck(options, capsule, true, report);
}

// Reads the flash through the library and has no fallback to the chip as VerifyWritten does, so a
// refused read-back ends the command and no file is written.
int Backup(const Options& options, const std::string& file, nlohmann::json& report) {
  report["command"] = "backup";
  vexasim::BoardStateFile state;
  int code = PrepareBoard(options, state, false, report);
  if (code != kExitDone) return code;
  vexasim::UpdateLibrary lib;
  if ((code = LoadLibrary(options, lib, report)) != kExitDone) return code;
  std::vector<uint8_t> image(kFlashBytes);
  uint32_t size = kFlashBytes;
  const uint32_t result = lib.get_image(image.data(), &size);
  report["backup"] = Result(result, lib.message);
  if (result != 0) {
    report["outcome"] = "refused";
    report["exit_code"] = kExitRefused;
    return kExitRefused;
  }
  std::string error;
  // Writes as many bytes as the library reported in size, which the call may have changed.
  if (!WriteFile(file, image.data(), size, &error)) return Fail(report, kExitUsage, error);
  report["file"] = file;
  report["bytes"] = size;
  report["outcome"] = "saved";
  report["exit_code"] = kExitDone;
  return kExitDone;
}

int Info(const Options& options, nlohmann::json& report) {
  report["command"] = "info";
  vexasim::BoardStateFile state;
  int code = PrepareBoard(options, state, false, report);
  if (code != kExitDone) return code;
  vexasim::UpdateLibrary lib;
  if ((code = LoadLibrary(options, lib, report)) != kExitDone) return code;
  report["installed"] = InstalledFirmware();
  report["library_interface_version"] = lib.sw_version();
  report["exit_code"] = kExitDone;
  return kExitDone;
}

int MakeCapsule(const Options& options, const std::string& imagePath, const std::string& out,
                uint32_t romOffset, nlohmann::json& report) {
  report["command"] = "make-capsule";
  std::vector<uint8_t> image;
  std::string error;
  uint64_t size = 0;
  if (!vexasim::RegularFileSize(imagePath, &size, &error))
    return Fail(report, kExitUsage, "cannot read the image '" + imagePath + "': " + error);
  // Checked before reading, so that a file of the wrong size is not loaded into memory.
  if (size != kFlashBytes)
    return Fail(report, kExitUsage,
                "'" + imagePath + "' holds " + std::to_string(size) +
                    " bytes; a flash image is exactly 33554432 bytes (32 MiB)");
  if (!vexasim::ReadExactFile(imagePath, size, &image, &error))
    return Fail(report, kExitUsage, error);
  // The lowest offset, 46, is the first byte after the signature. The upper limit of 4096 also
  // makes the later cast to 16 bits lossless.
  if (romOffset < vexasim::kCapsuleMinRomOffset || romOffset > vexasim::kCapsuleHeaderBytes)
    return Fail(report, kExitUsage,
                "the ROM image offset must lie in 46..4096 bytes (the header keeps the "
                "signature at 30..45)");
  vexasim::CapsuleKey key;
  if (int code = SigningKey(options, &key, report); code != kExitDone) return code;
  const std::vector<uint8_t> capsule =
      vexasim::BuildCapsule(image.data(), static_cast<uint16_t>(romOffset), key);
  if (!WriteFile(out, capsule.data(), capsule.size(), &error))
    return Fail(report, kExitUsage, error);
  const vexasim::BootEfiInfo info = vexasim::ReadBootEfi(image.data());
  report["file"] = out;
  report["bytes"] = capsule.size();
  report["image_version"] = info.found ? info.version : "";
  report["exit_code"] = kExitDone;
  return kExitDone;
}

// Builds a capsule from the built-in demo image, with the image at the largest offset MakeCapsule
// accepts, and signs it with the board's key as MakeCapsule does.
int DemoCapsule(const Options& options, const std::string& out, nlohmann::json& report) {
  report["command"] = "demo-capsule";
  vexasim::CapsuleKey key;
  if (int code = SigningKey(options, &key, report); code != kExitDone) return code;
  const std::vector<uint8_t> image = vexasim::DemoFlashImage();
  const std::vector<uint8_t> capsule =
      vexasim::BuildCapsule(image.data(), vexasim::kCapsuleHeaderBytes, key);
  std::string error;
  if (!WriteFile(out, capsule.data(), capsule.size(), &error))
    return Fail(report, kExitUsage, error);
  const vexasim::BootEfiInfo info = vexasim::ReadBootEfi(image.data());
  report["file"] = out;
  report["bytes"] = capsule.size();
  report["image_version"] = info.version;
  report["image_date"] = info.date;
  report["exit_code"] = kExitDone;
  return kExitDone;
}

// Prints whichever fields the report holds, so one function serves every command as well as runs
// that stopped early. The order of the output is set here and not by the order of the keys.
// Lookups are guarded by contains because the report is const and a missing key must not be
// indexed.
void PrintText(const nlohmann::json& r) {
  auto s = [&](const nlohmann::json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
  };
  if (r.contains("board")) {
    const auto& b = r["board"];
    std::cout << "Library:  for " << s(b, "name") << " (" << s(b, "model") << "), " << s(b, "brand")
              << ", firmware " << s(b, "firmware") << " of " << s(b, "date") << ", flash "
              << b["flash_bytes"].get<uint32_t>() / (1024 * 1024) << " MiB\n";
  }
  auto firmware = [&](const char* label, const char* key) {
    if (!r.contains(key) || !r[key].is_object()) return;
    const auto& f = r[key];
    if (!f.value("found", false))
      std::cout << label << "no $BOOTEFI$ record\n";
    else
      std::cout << label << s(f, "model") << " " << s(f, "version") << " (" << s(f, "date")
                << ")\n";
  };
  // RunCheck fills installed_before and Info fills installed, so a report has at most one of these
  // two lines.
  firmware("Installed: ", "installed_before");
  firmware("Installed: ", "installed");
  if (r.contains("capsule")) {
    const auto& c = r["capsule"];
    std::cout << "Capsule:  " << s(c, "file") << ", " << c["bytes"].get<uint64_t>() << " bytes\n";
    if (c.contains("firmware") && c["firmware"].value("found", false))
      std::cout << "Firmware: " << s(c["firmware"], "model") << " "
                << (r.contains("version_change") ? s(r, "version_change")
                                                 : s(c["firmware"], "version"))
                << " (" << s(c["firmware"], "date") << ")\n";
  }
  if (r.contains("forced"))
    for (const auto& why : r["forced"]) std::cout << "Forced:   " << why.get<std::string>() << "\n";
  if (r.contains("flags") && !r["flags"]["names"].empty()) {
    std::string names;
    for (const auto& n : r["flags"]["names"])
      names += (names.empty() ? "" : ",") + n.get<std::string>();
    std::cout << "Flags:    " << s(r["flags"], "value") << " (" << names << ")\n";
  }
  // Taken against the image installed before the run, so shown before the
  // stages' results.
  if (r.contains("changes")) {
    const auto& list = r["changes"];
    std::cout << "Changes:  " << list.size() << " range" << (list.size() == 1 ? "" : "s") << ", "
              << r["bytes_changed"].get<int64_t>() / 1024 << " KiB differ from the installed image";
    constexpr size_t kShown = 6;
    for (size_t i = 0; i < list.size() && i < kShown; ++i)
      std::cout << (i == 0 ? ": " : ", ") << s(list[i], "offset") << " ("
                << list[i]["bytes"].get<int64_t>() / 1024 << " KiB)";
    if (list.size() > kShown) std::cout << ", ...";
    std::cout << "\n";
  }
  for (const char* stage : {"check", "update", "backup"}) {
    if (!r.contains(stage)) continue;
    // Pads the label to ten columns: "check:" gets 10 - 5 - 1 = 4 blanks. The count is unsigned,
    // so a stage name longer than nine letters would wrap it to a huge number.
    std::cout << (std::string(stage) + ":").append(10 - std::strlen(stage) - 1, ' ')
              << s(r[stage], "result") << "  " << s(r[stage], "message") << "\n";
    if (std::string(stage) == "check" && r.contains("blocks_to_write"))
      std::cout << "Blocks:   " << r["blocks_to_write"].get<int32_t>() << " blocks of 4 KiB ("
                << r["bytes_to_write"].get<int64_t>() / 1024 << " KiB) to write\n";
  }
  // The regions are present only when a comparison was made; a verification without them is
  // printed as skipped below.
  if (r.contains("verify") && r["verify"].contains("regions")) {
    const auto& v = r["verify"];
    std::cout << "Verify:   read back from the " << s(v, "method");
    // When the chip was read instead, the library's result code is added to show why its read-back
    // was not used.
    if (s(v, "method") != "library read-back" && v.contains("read_back"))
      std::cout << " (the library's read-back: " << s(v["read_back"], "result") << ")";
    std::cout << ", " << v["bytes_compared"].get<int64_t>() / 1024
              << " KiB written: " << (v["match"].get<bool>() ? "all match" : "MISMATCH") << "\n";
    for (const auto& region : v["regions"]) {
      std::cout << "          " << s(region, "region") << " at " << s(region, "offset") << ", "
                << region["bytes"].get<int64_t>() / 1024 << " KiB: ";
      if (region["match"].get<bool>())
        std::cout << "match\n";
      else
        std::cout << "differs from " << s(region, "first_difference") << " ("
                  << Bytes(region["bytes_differing"].get<int64_t>()) << ")\n";
    }
  } else if (r.contains("verify")) {
    std::cout << "Verify:   skipped"
              << (r["verify"].contains("reason") ? ": " + s(r["verify"], "reason") : "") << "\n";
  }
  firmware("Now:       ", "installed_after");
  if (r.contains("library_interface_version"))
    std::cout << "Library interface version: " << r["library_interface_version"].get<uint32_t>()
              << "\n";
  // Top-level file and bytes come from the commands that write a file; those of a capsule being
  // checked are nested under "capsule" and do not trigger this line.
  if (r.contains("file") && r.contains("bytes"))
    std::cout << "Wrote:    " << s(r, "file") << ", " << r["bytes"].get<size_t>() << " bytes"
              << (r.contains("image_version") ? ", firmware " + s(r, "image_version") : "") << "\n";
  if (r.contains("outcome")) std::cout << "Outcome:  " << s(r, "outcome") << "\n";
  // The error goes to stderr while the rest goes to stdout, so it stays visible when the output is
  // redirected.
  if (r.contains("error")) std::cerr << "flashtool: " << s(r, "error") << "\n";
}

void Emit(bool json, const nlohmann::json& report) {
  // File names need not be UTF-8: bytes that are not are shown replaced.
  nlohmann::json document = report;
  // Added to a copy, so the schema appears in the JSON output and the caller's report stays
  // unchanged.
  document["schema"] = kJsonSchema;
  if (json)
    std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  else
    PrintText(report);
}

// Gives a usage error the same shape as a command's report, so that a reader of the JSON output
// needs one format for both.
void EmitUsageError(bool json, const std::string& message) {
  nlohmann::json report = nlohmann::json::object();
  report["error"] = message;
  report["exit_code"] = kExitUsage;
  Emit(json, report);
}

int Run(const Options& options, const Request& request, bool json) {
  nlohmann::json report = nlohmann::json::object();
  // Stands when no command was given: the report stays empty and the result is a usage error.
  int code = kExitUsage;
  switch (request.command) {
    case Command::kNone:
      break;
    case Command::kCheck:
      code = Check(options, request.capsule, report);
      break;
    case Command::kUpdate:
      code = Update(options, request.capsule, report);
      break;
    case Command::kBackup:
      code = Backup(options, request.file, report);
      break;
    case Command::kInfo:
      code = Info(options, report);
      break;
    case Command::kMakeCapsule:
      code = MakeCapsule(options, request.image, request.out, request.rom_offset, report);
      break;
    case Command::kDemoCapsule:
      code = DemoCapsule(options, request.out, report);
      break;
  }
  // The one place where a command's report is printed; the commands themselves just fill it in, so
  // early returns inside them still produce output.
  Emit(json, report);
  return code;
}

}  // namespace flashtool
