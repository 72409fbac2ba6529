#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "board/board.h"
#include "board/physical_memory.h"
#include "common/interrupts.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "flags.h"
#include "identity.h"
#include "progress.h"
#include "run_setup.h"
#include "verify.h"

namespace flashtool {

namespace {

constexpr uint32_t kFlashStepFailed = 0x80000030u;
// The read-back is refused while the firmware's secure flash policy holds.
constexpr uint32_t kBackupRefusedByPolicy = 0x80001004u;

// "the update library refused the capsule (0x80001003: <its message>)".
std::string LibraryError(const std::string& what, const std::optional<StageResult>& stage) {
  return "the update library " + what + " (" + Hex(stage->result) +
         (stage->message.empty() ? "" : ": " + stage->message) + ")";
}

// An update can change every byte of the flash: the state then holds the
// whole image in base64 beside the rest of the board.
constexpr uint64_t kStateGrowthOnUpdateBytes = vexasim::kFlashImageSize / 3 * 4 + (1u << 20);

int RunCheck(const Options& options, const std::string& path, bool thenUpdate, Report& report) {
  report.command = thenUpdate ? "update" : "check";
  report.caller_id = options.caller_id;
  report.flags = RunFlagsOf(options.flags);
  int code = kExitDone;
  std::vector<uint8_t> capsule;
  if (!LoadCapsule(path, &capsule, report, &code)) return code;
  vexasim::BoardStateFile state;
  if ((code = PrepareBoard(options, state, thenUpdate, report)) != kExitDone) return code;
  // Flash that is written but whose state cannot be saved is lost for the
  // next run: that is found out before anything is uploaded.
  if (std::string error; thenUpdate && !state.PrepareSave(kStateGrowthOnUpdateBytes, &error))
    return Fail(report, kExitLoadFailure, error);
  vexasim::UpdateLibrary lib;
  if ((code = LoadLibrary(options, lib, report)) != kExitDone) return code;
  report.installed_before = InstalledFirmwareNow();
  if (!CheckIdentity(options, capsule, report, &code)) return code;

  // What the update should leave, taken before the library changes the
  // capsule buffer (it carries installed records into it) or the flash. The
  // library ignores the flags of a caller identity 0.
  std::vector<uint8_t> expected;
  const uint32_t runFlags = options.caller_id == 0 ? 0 : options.flags;
  const uint8_t* image = CapsuleImage(capsule);
  const auto* chip = vexasim::CurrentBoard().Find<vexasim::FlashChip>();
  if (thenUpdate && options.verify && image != nullptr && chip != nullptr)
    expected = ExpectedAfterUpdate(image, TakeInstalledKept(chip->Contents()), runFlags);

  StartProgress(lib.block_count);
  *lib.caller_id = options.caller_id;
  const uint32_t checked = lib.check(capsule.data(), ProgressCallback(), options.flags);
  const int32_t blocks = *lib.block_count;
  report.check = StageResult{checked, lib.message};
  if (checked != 0) {
    report.outcome = "refused";
    return Fail(report, kExitRefused, LibraryError("refused the capsule", report.check));
  }
  report.blocks_to_write = blocks;
  if (!thenUpdate) {
    report.outcome = "valid";
    report.exit_code = kExitDone;
    return kExitDone;
  }

  // The versions and the plan go out before the progress, which takes a
  // while on a real board.
  if (!options.json) {
    PrintPlan(report);
    report.plan_shown = true;
  }
  // Held through the write and the save of the board state; a signal that
  // came in the meantime ends the run once its report is out.
  vexatools::HoldInterrupts(
      "flashtool: writing the flash: do not interrupt (Ctrl-C waits until it is done)\n");
  StartUpdateProgress(blocks, options.json || options.quiet ? ProgressStyle::kNone
                              : isatty(2)                   ? ProgressStyle::kBar
                                                            : ProgressStyle::kLines);
  const uint32_t updated = lib.update(capsule.data(), ProgressCallback(), options.flags);
  FinishProgress();
  report.update = StageResult{updated, lib.message};
  report.installed_after = InstalledFirmwareNow();
  const bool wrote = ProgressWrote() || updated == kFlashStepFailed;
  const std::vector<bool>& touched = TouchedBlocks();
  report.blocks_written = static_cast<int32_t>(std::count(touched.begin(), touched.end(), true));
  report.flash_written = wrote;
  int exit = kExitDone;
  if (updated == 0) {
    report.outcome = wrote ? "updated" : "handed to the firmware";
  } else if (wrote) {
    report.outcome = "failed after writing";
    report.error = LibraryError("failed after writing to the flash", report.update);
    exit = kExitFailedAfterWrite;
  } else {
    report.outcome = "refused";
    report.error = LibraryError("refused the update", report.update);
    exit = kExitRefused;
  }
  if (wrote && !options.verify) {
    report.verify = Verification{"none", true, "", std::nullopt, std::nullopt};
  } else if (wrote && expected.empty()) {
    report.verify = Verification{"none", true,
                                 image != nullptr ? "the board has no flash chip to read"
                                                  : "the capsule's image runs past its end",
                                 std::nullopt, std::nullopt};
  } else if (wrote) {
    report.verify = VerifyWritten(lib, expected, TouchedBlocks(), runFlags);
    if (report.verify->compared && !report.verify->compared->match) {
      report.outcome = "failed after writing";
      report.error =
          (report.error ? *report.error + "; " : std::string()) + Mismatch(*report.verify);
      exit = kExitFailedAfterWrite;
    }
  }
  report.exit_code = exit;
  return SaveBoard(state, options, report, exit);
}

}  // namespace

int Check(const Options& options, const std::string& capsule, Report& report) {
  return RunCheck(options, capsule, false, report);
}

int Update(const Options& options, const std::string& capsule, Report& report) {
  return RunCheck(options, capsule, true, report);
}

int Backup(const Options& options, const std::string& file, Report& report) {
  report.command = "backup";
  if (int code = CheckOutputFile(options, file, report); code != kExitDone) return code;
  vexasim::BoardStateFile state;
  int code = PrepareBoard(options, state, false, report);
  if (code != kExitDone) return code;
  vexasim::UpdateLibrary lib;
  if ((code = LoadLibrary(options, lib, report)) != kExitDone) return code;
  std::vector<uint8_t> image(vexasim::kFlashImageSize);
  uint32_t size = vexasim::kFlashImageSize;
  const uint32_t result = lib.get_image(image.data(), &size);
  report.backup = StageResult{result, lib.message};
  if (result == kBackupRefusedByPolicy) {
    report.outcome = "refused";
    return Fail(report, kExitRefused,
                LibraryError("refused the backup", report.backup) +
                    ": the board's firmware allows no read-back of the flash while its secure "
                    "flash policy is active; read the flash chip with an external programmer on "
                    "the board's flash header, and take the policy up with the board's maker");
  }
  if (result != 0) {
    report.outcome = "refused";
    return Fail(report, kExitRefused, LibraryError("refused the backup", report.backup));
  }
  std::string error;
  if (!WriteFile(file, image.data(), size, &error)) return Fail(report, kExitUsage, error);
  report.file = file;
  report.bytes = size;
  report.outcome = "saved";
  report.exit_code = kExitDone;
  return kExitDone;
}

int Info(const Options& options, Report& report) {
  report.command = "info";
  vexasim::BoardStateFile state;
  int code = PrepareBoard(options, state, false, report);
  if (code != kExitDone) return code;
  vexasim::UpdateLibrary lib;
  if ((code = LoadLibrary(options, lib, report)) != kExitDone) return code;
  report.installed = InstalledFirmwareNow();
  report.library_interface_version = lib.sw_version();
  report.exit_code = kExitDone;
  return kExitDone;
}

int MakeCapsule(const Options& options, const std::string& imagePath, const std::string& out,
                uint32_t romOffset, Report& report) {
  report.command = "make-capsule";
  if (int code = CheckOutputFile(options, out, report); code != kExitDone) return code;
  std::vector<uint8_t> image;
  std::string error;
  uint64_t size = 0;
  if (!vexasim::RegularFileSize(imagePath, &size, &error))
    return Fail(report, kExitUsage, "cannot read the image '" + imagePath + "': " + error);
  if (size != vexasim::kFlashImageSize)
    return Fail(report, kExitUsage,
                "'" + imagePath + "' holds " + std::to_string(size) +
                    " bytes; a flash image is exactly 33554432 bytes (32 MiB)");
  vexasim::ReserveLargePages(image, static_cast<size_t>(size));
  if (!vexasim::ReadExactFile(imagePath, size, &image, &error))
    return Fail(report, kExitUsage, error);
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
  report.file = out;
  report.bytes = capsule.size();
  report.image_version = info.found ? info.version : "";
  report.exit_code = kExitDone;
  return kExitDone;
}

int DemoCapsule(const Options& options, const std::string& out, Report& report) {
  report.command = "demo-capsule";
  if (int code = CheckOutputFile(options, out, report); code != kExitDone) return code;
  vexasim::CapsuleKey key;
  if (int code = SigningKey(options, &key, report); code != kExitDone) return code;
  const std::vector<uint8_t> image = vexasim::DemoFlashImage();
  const std::vector<uint8_t> capsule =
      vexasim::BuildCapsule(image.data(), vexasim::kCapsuleHeaderBytes, key);
  std::string error;
  if (!WriteFile(out, capsule.data(), capsule.size(), &error))
    return Fail(report, kExitUsage, error);
  const vexasim::BootEfiInfo info = vexasim::ReadBootEfi(image.data());
  report.file = out;
  report.bytes = capsule.size();
  report.image_version = info.version;
  report.image_date = info.date;
  report.exit_code = kExitDone;
  return kExitDone;
}

}  // namespace flashtool
