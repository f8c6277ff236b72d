// Trampoline building: the target's first whole instructions, rewritten to run elsewhere.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hook/code_map.h"

// At most 4 + 15 bytes are copied, an instruction grows by at most 7 (a jrcxz/loop
// rewrite) and there are at most five of them, then the jump back: 19 + 35 + 14 <= 80.
constexpr size_t TRAMPOLINE_CAPACITY = 80;
// How far past the copied bytes we look for branches back into them; a typical prologue's
// loops are much shorter, and reading further risks running into another function.
constexpr size_t LOOKAHEAD_BYTES = 256;
// FF 25 00000000 + 8-byte address: reaches anywhere, so it needs no distance check.
constexpr size_t ABS_JUMP_SIZE = 14;

// Writes an absolute jump to destination at out.
void write_abs_jump(uint8_t* out, uintptr_t destination);

// Builds at out (which will execute at out_address) the trampoline for the function at code
// (located at code_address; available readable bytes there). False when the instructions
// cannot be moved: flow ends before PATCH_SIZE bytes, a branch lands inside the copied
// bytes, or a rewritten displacement no longer fits in 32 bits.
bool build_trampoline(const uint8_t* code, size_t available, uintptr_t code_address, uint8_t* out,
                      uintptr_t out_address, code_map* map);
