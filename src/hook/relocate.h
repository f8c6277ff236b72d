// Trampoline building: the target's first whole instructions, rewritten to run elsewhere.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hook/code_map.h"

// At most 4 + 15 bytes are copied, an instruction grows by at most 7 (a jrcxz/loop
// rewrite) and there are at most five of them, then the jump back: 19 + 35 + 14 <= 80.
constexpr size_t TRAMPOLINE_CAPACITY = 80;
// How far past the patched bytes we look for branches back into them; a typical prologue's
// loops are much shorter, and reading further risks running into another function.
constexpr size_t LOOKAHEAD_BYTES = 256;

// Builds at out (which will execute at out_address) the trampoline for the function at code
// (located at code_address; available readable bytes there): the instructions the patch
// covers, rewritten, then a jump back to the first byte after them. Code that ends (ret,
// jmp) before PATCH_SIZE bytes may be followed by padding (int3, nops, zero bytes) up to
// PATCH_SIZE; such a trampoline has no jump back, as nothing falls through to it.
// False when the instructions cannot be moved: the code ends before PATCH_SIZE bytes and
// what follows is not padding, a branch lands inside the patched bytes, or a rewritten
// displacement no longer fits in 32 bits.
bool build_trampoline(const uint8_t* code, size_t available, uintptr_t code_address, uint8_t* out,
                      uintptr_t out_address, code_map* map);
