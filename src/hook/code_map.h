// Where each copied instruction of a hooked function now lives in its trampoline.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hook/x86_encoding.h"

// The jmp rel32 written over the target.
constexpr size_t PATCH_SIZE = JMP_REL32_SIZE;
// Covering PATCH_SIZE bytes takes at most five instructions (four 1-byte ones and one more).
constexpr size_t MAX_COPIED_INSTRUCTIONS = PATCH_SIZE;

struct moved_instruction {
  uint8_t from;  // offset in the target
  uint8_t to;    // offset in the trampoline
};

struct code_map {
  moved_instruction moved[MAX_COPIED_INSTRUCTIONS];
  uint8_t count;
  // Bytes of the target the patch covers: the copied instructions, and where the code
  // ends before PATCH_SIZE, the padding after it (which is not copied: nothing reaches it).
  uint8_t copied_length;
  uint8_t trampoline_length;

  // The trampoline offset matching an instruction boundary of the target, or -1.
  int trampoline_offset_of(size_t target_offset) const {
    for (uint8_t i = 0; i < count; ++i)
      if (moved[i].from == target_offset) return moved[i].to;
    return -1;
  }
};
