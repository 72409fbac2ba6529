/*
 * Hands out slices of a static array by advancing one offset, rounding each start up to 8 bytes.
 */
#include "framework/arena.h"

namespace vexa {

namespace {
alignas(16) uint8_t ItemArena[kItemArenaSize];
uint32_t g_arena_offset;
}  // namespace

void* ArenaAlloc(uint32_t n) {
  const uint32_t start = (g_arena_offset + (kItemArenaAlign - 1)) & ~(kItemArenaAlign - 1);
  // Avoids computing start + n, which could wrap.
  if (start > kItemArenaSize || n > kItemArenaSize - start) return nullptr;
  g_arena_offset = start + n;
  return ItemArena + start;
}

uint32_t ArenaUsed() {
  return g_arena_offset;
}

}  // namespace vexa
