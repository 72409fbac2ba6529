#include "run_setup.h"

#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "board/physical_memory.h"
#include "board_session.h"
#include "boards/boards.h"
#include "devices/flash_services.h"

namespace flashtool {

bool WriteFile(const std::string& path, const uint8_t* data, size_t size, std::string* error) {
  return vexasim::WriteFileAtomically(path, data, size, error);
}

int PrepareBoard(const Options& options, vexasim::BoardStateFile& state, bool forWriting,
                 Report& report) {
  std::string error;
  const vexasim::BoardStateFile::Waiting waiting{
      options.wait_seconds,
      [](const std::string& notice) { std::cerr << "flashtool: " << notice << std::endl; }};
  if (!vexatools::PrepareBoard(options.variant_file, options.board_file, state, forWriting, &error,
                               waiting) ||
      !vexatools::BoardStarts(options.board_file, &error))
    return Fail(report, kExitLoadFailure, error);
  return kExitDone;
}

int CheckOutputFile(const Options& options, const std::string& path, Report& report) {
  if (!vexasim::IsBoardStateFile(path, options.board_file)) return kExitDone;
  return Fail(report, kExitUsage,
              "'" + path + "' is the board state file (--board): writing it would lose the " +
                  "board's state; nothing was written");
}

int SaveBoard(vexasim::BoardStateFile& state, const Options& options, Report& report, int code) {
  std::string error;
  if (!vexatools::SaveBoard(state, options.variant_file, &error))
    return Fail(report, kExitLoadFailure, error);
  return code;
}

int SigningKey(const Options& options, vexasim::CapsuleKey* key, Report& report) {
  vexasim::BoardStateFile none;
  Options boardOnly = options;
  boardOnly.board_file.clear();
  if (int code = PrepareBoard(boardOnly, none, false, report); code != kExitDone) return code;
  auto* services = vexasim::CurrentBoard().Find<vexasim::FlashServices>();
  *key = services != nullptr ? services->Config().signing_key : vexasim::kReferenceCapsuleKey;
  return kExitDone;
}

int LoadLibrary(const Options& options, vexasim::UpdateLibrary& lib, Report& report) {
  std::string error;
  const std::string path =
      options.library_path.empty() ? vexasim::UpdateLibrary::DefaultPath() : options.library_path;
  if (!lib.Load(path, &error)) return Fail(report, kExitLoadFailure, error);
  report.board =
      LibraryIdentity{lib.model,    lib.model_string,
                      lib.customer, std::string(lib.major_version) + "." + lib.minor_version,
                      lib.date,     *lib.flash_size};
  return kExitDone;
}

bool LoadCapsule(const std::string& path, std::vector<uint8_t>* capsule, Report& report,
                 int* exit) {
  using Outcome = vexasim::ExactSizeFile::Outcome;
  const vexasim::ExactSizeFile file = vexasim::ReadExactSizeFile(
      path, "capsule", vexasim::kCapsuleFileSize,
      "a capsule is exactly " + std::to_string(vexasim::kCapsuleFileSize) +
          " bytes (a 4 KiB header and the 32 MiB image): nothing was uploaded",
      capsule, [&] {
        if (capsule->capacity() < vexasim::kCapsuleFileSize)
          vexasim::ReserveLargePages(*capsule, static_cast<size_t>(vexasim::kCapsuleFileSize));
      });
  if (file.outcome != Outcome::kNotExamined)
    report.capsule = CapsuleFile{path, file.size, std::nullopt};
  if (file.outcome == Outcome::kRead) return true;
  if (file.outcome == Outcome::kWrongSize) report.outcome = "refused";
  *exit = Fail(report, file.outcome == Outcome::kWrongSize ? kExitRefused : kExitUsage, file.error);
  return false;
}

}  // namespace flashtool
