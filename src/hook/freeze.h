// Thread freezing: every other thread of the process held still while code is patched.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "hook/code_map.h"

// A game has a few hundred threads at most; the record is static, so this costs 96 KB.
constexpr size_t MAX_FROZEN_THREADS = 4096;
// Walks in which some live thread could not be held before the freeze gives up. A thread
// that is starting or ending may refuse briefly; one that keeps refusing might be running.
constexpr int MAX_HOLD_ATTEMPTS = 64;

struct frozen_thread {
  DWORD id;
  HANDLE handle;  // null: seen but already ended, so nothing to hold
  uintptr_t ip;   // where the held thread stopped
};

struct thread_freeze {
  frozen_thread threads[MAX_FROZEN_THREADS];
  size_t count;
};

// Suspends every other thread, walking the process's threads again until a walk finds
// none not already handled, so threads started meanwhile are caught. SuspendThread only
// asks a thread to stop: a thread counts as held once GetThreadContext has returned for it,
// and its instruction pointer is kept then. A thread that cannot be suspended or read is
// resumed; if it has ended it is passed over, otherwise it is tried again on the next walk.
// False (with everything resumed) when the process has more threads than the record holds
// or a live thread still cannot be held after MAX_HOLD_ATTEMPTS walks: patching then could
// let it run into half-written bytes.
bool freeze_other_threads(thread_freeze* freeze);
// Moves each held thread whose instruction pointer sits on a copied instruction after the
// first (one already inside the patched bytes) to its place in the trampoline.
void move_instruction_pointers(const thread_freeze& freeze, uintptr_t target, uintptr_t trampoline,
                               const code_map& map);
void thaw_threads(thread_freeze* freeze);
