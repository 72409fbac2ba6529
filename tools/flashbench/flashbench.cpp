// flashbench: how long a check run plus an update run of a 32 MiB capsule
// whose image differs from the installed firmware in every region takes,
// next to a memcpy of 32 MiB in the same process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/board.h"
#include "boards/boards.h"
#include "common/update_library.h"
#include "devices/flash.h"
#include "devices/flash_image.h"
#include "devices/flash_services.h"
#include "flashtool/commands.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A byte in the middle of each region the update rewrites by comparison.
constexpr uint32_t kRegionMiddles[] = {0x1F90123, 0x1E44123, 0x1D30123, 0x1190123, 0x1CC8123,
                                       0x1048123, 0x1018123, 0x12B0123, 0x17C8123};

}  // namespace

constexpr const char* kUsage = R"(usage: flashbench [--json] [--log]

Times a check run plus an update run of the firmware update library, with a
capsule whose image differs in every region, on the simulated board, and
prints the ratio to a memcpy of 32 MiB (median of 5 rounds).

  --json     print the figures as one JSON document
  --log      keep the simulator's access log on (off by default: it is the
             simulator's cost, not the library's)
  --help     this text
  --version  the tool's version
)";

int main(int argc, char** argv) {
  bool json = false, keepLog = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--log") == 0) {
      keepLog = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("flashbench %s\n", VEXA_TOOLS_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "flashbench: unknown argument '%s'\n%s", argv[i], kUsage);
      return flashtool::kExitUsage;
    }
  }
  constexpr int kRounds = 5;

  vexasim::UpdateLibrary lib;
  std::string error;
  if (!lib.Load(vexasim::UpdateLibrary::DefaultPath(), &error)) {
    std::fprintf(stderr, "flashbench: %s\n", error.c_str());
    return flashtool::kExitLoadFailure;
  }
  auto* check = lib.check;
  auto* update = lib.update;
  auto* blocks = lib.block_count;
  *lib.caller_id = 0x0000017F;

  vexasim::Board& board = vexasim::CurrentBoard();
  // The access log is the simulator's, not the library's: --log keeps it on.
  board.Log().SetEnabled(keepLog);
  // The firmware's signature check is the simulated board's work, not the
  // library's: left out of the timing like the access log.
  board.Find<vexasim::FlashServices>()->Config().verify_signature = false;
  std::vector<uint8_t> image = vexasim::ReferenceFlashImage();
  for (uint32_t at : kRegionMiddles) image[at] ^= 0xA5;
  const std::vector<uint8_t> original = vexasim::BuildCapsule(image.data());
  std::vector<uint8_t> capsule = original;

  // One run first, outside the timing: the firmware's capsule store and the
  // library's buffers get their pages.
  if (check(capsule.data(), 0, 0) != 0) return flashtool::kExitRefused;

  std::vector<double> checks, updates, copies;
  int32_t written = 0;
  for (int round = 0; round < kRounds; ++round) {
    board.Find<vexasim::FlashChip>()->LoadState(nlohmann::json::object());  // built-in image
    std::memcpy(capsule.data(), original.data(), capsule.size());
    const auto t0 = Clock::now();
    const uint32_t checked = check(capsule.data(), 0, 0);
    written = *blocks;
    const auto t1 = Clock::now();
    const uint32_t updated = update(capsule.data(), 0, 0);
    const auto t2 = Clock::now();
    if (checked != 0 || updated != 0) {
      std::fprintf(stderr, "flashbench: check 0x%08X, update 0x%08X\n", checked, updated);
      return flashtool::kExitFailedAfterWrite;
    }
    checks.push_back(Ms(t0, t1));
    updates.push_back(Ms(t1, t2));
  }
  std::vector<uint8_t> from(vexasim::kFlashImageSize, 0x11), to(vexasim::kFlashImageSize, 0);
  for (int round = 0; round < kRounds; ++round) {
    from[round] ^= 1;
    const auto t0 = Clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    const auto t1 = Clock::now();
    copies.push_back(Ms(t0, t1));
  }
  const bool same =
      std::memcmp(vexasim::CurrentBoard().Find<vexasim::FlashChip>()->Contents(),
                  capsule.data() + vexasim::kCapsuleHeaderBytes, vexasim::kFlashImageSize) == 0 &&
      to[0] == from[0];

  const double check_ms = Median(checks), update_ms = Median(updates), copy_ms = Median(copies);
  const double ratio = (check_ms + update_ms) / copy_ms;
  if (json) {
    nlohmann::json r = {{"schema", 1},
                        {"check_ms", check_ms},
                        {"update_ms", update_ms},
                        {"memcpy_32mib_ms", copy_ms},
                        {"ratio", ratio},
                        {"blocks_written", written},
                        {"rounds", kRounds},
                        {"flash_matches_image", same}};
    std::printf("%s\n", r.dump(2).c_str());
  } else {
    std::printf("check run:        %8.2f ms (median of %d)\n", check_ms, kRounds);
    std::printf("update run:       %8.2f ms, %d blocks of 4 KiB written\n", update_ms, written);
    std::printf("memcpy of 32 MiB: %8.2f ms\n", copy_ms);
    std::printf("ratio:            %8.2f (check + update) / memcpy\n", ratio);
    std::printf("flash matches the image: %s\n", same ? "yes" : "NO");
  }
  return same ? flashtool::kExitDone : flashtool::kExitFailedAfterWrite;
}
