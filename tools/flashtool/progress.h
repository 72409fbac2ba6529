// Progress of a check and an update run, from the library's step reports
// and its block counter, on standard error; and the flash blocks the update
// run erased or wrote, for the verify after write.
#pragma once

#include <cstdint>
#include <vector>

namespace flashtool {

enum class ProgressStyle { kNone, kBar, kLines };

// Before the check run: the library's block counter, read at every step.
void StartProgress(const volatile int32_t* counter);
// Before the update run: `blocks` to go, shown in `style`.
void StartUpdateProgress(int32_t blocks, ProgressStyle style);
// After the update run: the last redraw and the end of the bar's line.
void FinishProgress();
// The step callback handed to the library.
uintptr_t ProgressCallback();

// Whether the update run erased or wrote a block.
bool ProgressWrote();
// The 4 KiB blocks the update run erased or wrote, one flag per block.
const std::vector<bool>& TouchedBlocks();

}  // namespace flashtool
