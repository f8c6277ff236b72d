// Executable memory near targets: 64 KB blocks found by walking VirtualQuery outwards.
#include "hook/near_alloc.h"

#include <windows.h>

namespace {
struct near_block {
  uint8_t* base;
  size_t used;  // slots handed out; slots are never returned (hooks are never removed)
};

// SLOT_SIZE is RELAY_SIZE + TRAMPOLINE_CAPACITY = 16 + 80 = 96, so a block holds 65536 / 96 = 682
// slots, and its last 64 bytes go unused.
constexpr size_t SLOTS_PER_BLOCK = NEAR_BLOCK_SIZE / SLOT_SIZE;

// Blocks are only appended; block_count counts the filled entries.
near_block blocks[MAX_NEAR_BLOCKS];
size_t block_count;

// NEAR_BLOCK_SIZE is a power of two, so the mask clears the low 16 bits: 0x12345 becomes 0x10000.
uintptr_t align_down(uintptr_t value) { return value & ~(uintptr_t{NEAR_BLOCK_SIZE} - 1); }
uintptr_t align_up(uintptr_t value) { return align_down(value + NEAR_BLOCK_SIZE - 1); }

// Both ends of [base, base + 64 KB) must lie within NEAR_REACH of target: the block's end may be
// at most that far above it, and its base at most that far below it.
bool block_near(uintptr_t base, uintptr_t target) {
  return base + NEAR_BLOCK_SIZE <= target + NEAR_REACH && base + NEAR_REACH >= target;
}

// VirtualAlloc fails if the address was taken since VirtualQuery saw it free; callers then keep
// walking.
uint8_t* reserve_at(uintptr_t address) {
  return static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(address), NEAR_BLOCK_SIZE,
                                            MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
}

// Walks free regions downwards from the target, then upwards, taking the first block that fits.
uint8_t* allocate_block_near(uintptr_t target) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const uintptr_t lowest = reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress);
  const uintptr_t highest = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION mbi;

  for (uintptr_t at = align_down(target); at >= lowest && block_near(at, target);) {
    if (!VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi)) break;
    const uintptr_t region = reinterpret_cast<uintptr_t>(mbi.BaseAddress);
    if (mbi.State == MEM_FREE) {
      const uintptr_t end = region + mbi.RegionSize;
      // This picks the highest aligned start that still fits in the free region and is not above
      // at. For a free region 0x20000..0x58000 and at 0x70000, 0x48000 aligns down to 0x40000.
      const uintptr_t candidate = align_down((at < end - NEAR_BLOCK_SIZE ? at : end - NEAR_BLOCK_SIZE));
      if (end - region >= NEAR_BLOCK_SIZE && candidate >= region && block_near(candidate, target))
        if (uint8_t* block = reserve_at(candidate)) return block;
    }
    // This stops the walk before region - 1 could wrap below zero.
    if (region < NEAR_BLOCK_SIZE) break;
    at = align_down(region - 1);
  }
  for (uintptr_t at = align_up(target); at + NEAR_BLOCK_SIZE <= highest && block_near(at, target);) {
    if (!VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi)) break;
    const uintptr_t region = reinterpret_cast<uintptr_t>(mbi.BaseAddress);
    const uintptr_t end = region + mbi.RegionSize;
    if (mbi.State == MEM_FREE && at + NEAR_BLOCK_SIZE <= end)
      if (uint8_t* block = reserve_at(at)) return block;
    // This skips to the first aligned address past the region just examined.
    at = align_up(end);
  }
  return nullptr;
}

near_block* block_of(const uint8_t* slot) {
  for (size_t i = 0; i < block_count; ++i)
    if (slot >= blocks[i].base && slot < blocks[i].base + NEAR_BLOCK_SIZE) return &blocks[i];
  return nullptr;
}
}  // namespace

// The slot is not counted as used here, so calls before near_slot_take return the same slot.
uint8_t* near_slot_find(uintptr_t target) {
  for (size_t i = 0; i < block_count; ++i) {
    near_block& block = blocks[i];
    if (block.used < SLOTS_PER_BLOCK && block_near(reinterpret_cast<uintptr_t>(block.base), target))
      return block.base + block.used * SLOT_SIZE;
  }
  if (block_count == MAX_NEAR_BLOCKS) return nullptr;
  uint8_t* base = allocate_block_near(target);
  if (!base) return nullptr;
  blocks[block_count++] = {base, 0};
  return base;
}

void near_slot_take(uint8_t* slot) {
  // A slot outside every block changes nothing; otherwise the block's next slot becomes taken.
  if (near_block* block = block_of(slot)) ++block->used;
}
