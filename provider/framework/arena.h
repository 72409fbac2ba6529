// The item arena: one 4 MiB region that holds every item object for the life
// of the plug-in. Nothing in it is freed or reused.
#pragma once

#include <stdint.h>

namespace vexa {

constexpr uint32_t kItemArenaSize = 0x400000;
// Each object starts on this boundary, so every C++ object is aligned.
constexpr uint32_t kItemArenaAlign = 8;

// n bytes of the arena, or null once it is used up.
void* ArenaAlloc(uint32_t n);
// Bytes handed out so far.
uint32_t ArenaUsed();

}  // namespace vexa
