// Thread freezing: every other thread of the process held still while code is patched.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "hook/code_map.h"

// A game has a few hundred threads at most; the record is static, so this costs 64 KB.
constexpr size_t MAX_FROZEN_THREADS = 4096;

struct frozen_thread {
  DWORD id;
  HANDLE handle;  // null: seen but could not be opened or suspended, so left running
};

struct thread_freeze {
  frozen_thread threads[MAX_FROZEN_THREADS];
  size_t count;
};

// Suspends every other thread, walking the process's threads again until a walk finds
// none not already handled, so threads started meanwhile are caught. False (with
// everything resumed) when the process has more threads than the record holds.
bool freeze_other_threads(thread_freeze* freeze);
// Moves each frozen thread whose instruction pointer sits on a copied instruction after
// the first (one already inside the patched bytes) to its place in the trampoline.
void move_instruction_pointers(const thread_freeze& freeze, uintptr_t target, uintptr_t trampoline,
                               const code_map& map);
void thaw_threads(thread_freeze* freeze);
