#include "progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "devices/flash_image.h"
#include "hwaccess/hwio.h"

namespace flashtool {

namespace {

constexpr uint32_t kStepErase = 0x22;
constexpr uint32_t kStepWrite = 0x23;

// Progress of an update run from the step reports and the block counter.
// On a terminal the bar is redrawn at most ten times a second (and at the
// end); off a terminal a line is written at every tenth of the way.
struct Progress {
  bool updating = false;
  ProgressStyle style = ProgressStyle::kNone;
  int32_t total = 0;
  int32_t shown = -1;
  int32_t drawn = -1;  // blocks shown at the last redraw
  int tenths = 0;      // tenths written as lines
  std::chrono::steady_clock::time_point last_draw{};
  bool wrote = false;
  const volatile int32_t* counter = nullptr;
  // The 4 KiB blocks the update run erased or wrote, from its step reports.
  std::vector<bool> touched = std::vector<bool>(vexasim::kFlashImageSize / 0x1000, false);
};
Progress g_progress;

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

int Percent(int32_t done, int32_t total) {
  return static_cast<int>(int64_t{done} * 100 / (total > 0 ? total : 1));
}

void DrawBar() {
  const int32_t total = g_progress.total > 0 ? g_progress.total : 1;
  const int width = 40;
  const int filled = static_cast<int>(int64_t{g_progress.shown} * width / total);
  std::fprintf(stderr, "\r[%.*s%.*s] %3d%% %d/%d blocks", filled,
               "########################################", width - filled,
               "                                        ", Percent(g_progress.shown, total),
               g_progress.shown, g_progress.total);
  std::fflush(stderr);
  g_progress.drawn = g_progress.shown;
  g_progress.last_draw = std::chrono::steady_clock::now();
}

void ShowProgress(bool final) {
  if (g_progress.style == ProgressStyle::kBar) {
    if (g_progress.shown != g_progress.drawn &&
        (final || g_progress.shown == g_progress.total ||
         std::chrono::steady_clock::now() - g_progress.last_draw >= kRedrawInterval))
      DrawBar();
  } else if (g_progress.style == ProgressStyle::kLines) {
    const int tenths = Percent(g_progress.shown, g_progress.total) / 10;
    if (tenths > g_progress.tenths) {
      g_progress.tenths = tenths;
      std::fprintf(stderr, "flashtool: %3d%% %d/%d blocks\n", tenths * 10, g_progress.shown,
                   g_progress.total);
    }
  }
}

void OnStep(const FlashStepRecord* step) {
  if (!g_progress.updating) return;  // the check run only counts
  if (step->command == kStepErase || step->command == kStepWrite) {
    g_progress.wrote = true;
    constexpr uint32_t kBlock = 0x1000;
    const uint64_t end =
        std::min<uint64_t>(uint64_t{step->flashOffset} + step->length, vexasim::kFlashImageSize);
    for (uint64_t at = step->flashOffset / kBlock * kBlock; at < end; at += kBlock)
      g_progress.touched[at / kBlock] = true;
  }
  int32_t done = g_progress.total - *g_progress.counter;
  if (done < 0) done = 0;
  if (done > g_progress.total) done = g_progress.total;
  // The counter may jump (whole regions left alone); the bar only moves on.
  if (done <= g_progress.shown) return;
  g_progress.shown = done;
  ShowProgress(false);
}

}  // namespace

void StartProgress(const volatile int32_t* counter) {
  g_progress = Progress{};
  g_progress.counter = counter;
}

void StartUpdateProgress(int32_t blocks, ProgressStyle style) {
  g_progress.updating = true;
  g_progress.total = blocks;
  g_progress.style = style;
}

void FinishProgress() {
  ShowProgress(true);
  if (g_progress.style == ProgressStyle::kBar && g_progress.drawn >= 0) std::fputc('\n', stderr);
}

uintptr_t ProgressCallback() {
  return reinterpret_cast<uintptr_t>(&OnStep);
}

bool ProgressWrote() {
  return g_progress.wrote;
}

const std::vector<bool>& TouchedBlocks() {
  return g_progress.touched;
}

}  // namespace flashtool
