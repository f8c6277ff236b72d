// Executable memory within rel32 reach of a target, carved into one slot per hook.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hook/relocate.h"
#include "hook/x86_encoding.h"

// A slot: the relay (absolute jump to the detour) and then the trampoline.
constexpr size_t RELAY_SIZE = 16;  // JMP_ABS_SIZE, kept 16-aligned
static_assert(RELAY_SIZE >= JMP_ABS_SIZE);
constexpr size_t SLOT_SIZE = RELAY_SIZE + TRAMPOLINE_CAPACITY;
// VirtualAlloc reserves in 64 KB units anyway.
constexpr size_t NEAR_BLOCK_SIZE = 0x10000;
// Each hook needs at most one new block, and the registry holds at most this many hooks.
// A build that hooks thousands of functions sets it higher.
#ifndef MH_MAX_NEAR_BLOCKS
#define MH_MAX_NEAR_BLOCKS 64
#endif
constexpr size_t MAX_NEAR_BLOCKS = MH_MAX_NEAR_BLOCKS;
// Every byte of a block stays this close to its target so a rel32 from the patch (and from
// the trampoline back to the function's neighbourhood) reaches it.
constexpr uintptr_t NEAR_REACH = 0x7FF00000;

// The next free slot within NEAR_REACH of target, reserving a new block if none has room;
// null when no free memory is near. The slot stays free until near_slot_take.
uint8_t* near_slot_find(uintptr_t target);
void near_slot_take(uint8_t* slot);
