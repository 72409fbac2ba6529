/*
 * Blocks two signals and later restores the earlier mask. Both calls share one flag and one saved
 * mask, so holds do not nest.
 */
#include "common/interrupts.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdio>

namespace vexatools {

namespace {

#ifndef _WIN32
bool g_held = false;
sigset_t g_before;

sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
#endif

}  // namespace

void HoldInterrupts(const std::string& notice) {
#ifndef _WIN32
  // A second block would overwrite the saved mask with one that already blocks both.
  if (g_held) return;
  const sigset_t set = HeldSignals();
  if (sigprocmask(SIG_BLOCK, &set, &g_before) != 0) return;
  g_held = true;
  if (!notice.empty() && isatty(STDERR_FILENO)) {
    std::fputs(notice.c_str(), stderr);
    std::fflush(stderr);
  }
#else
  (void)notice;
#endif
}

void ReleaseInterrupts() {
#ifndef _WIN32
  if (!g_held) return;
  g_held = false;
  // Flushed first, since a signal's default action ends the process without flushing stdio.
  std::fflush(stdout);
  std::fflush(stderr);
  // A pending signal is delivered as the mask opens, with its own action.
  sigprocmask(SIG_SETMASK, &g_before, nullptr);
#endif
}

}  // namespace vexatools
