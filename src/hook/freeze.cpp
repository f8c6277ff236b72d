// Thread freezing: this process's threads, walked by handle and suspended until none is new.
//
// The walk uses NtGetNextThread, which needs no heap: a thread frozen while it holds the
// process heap's lock would stall a walk that allocates (a Toolhelp snapshot does) with
// the whole game suspended.
#include "hook/freeze.h"

namespace {
constexpr DWORD THREAD_ACCESS =
    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_LIMITED_INFORMATION;

using next_thread_fn = LONG(NTAPI*)(HANDLE process, HANDLE thread, ACCESS_MASK access, ULONG attributes,
                                    ULONG flags, PHANDLE next);

// Looked up before anything is suspended: GetProcAddress takes the loader lock.
next_thread_fn find_next_thread() {
  static next_thread_fn found;
  if (!found) {
    if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
      found = reinterpret_cast<next_thread_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtGetNextThread")));
    }
  }
  return found;
}

bool already_seen(const thread_freeze& freeze, DWORD id) {
  for (size_t i = 0; i < freeze.count; ++i)
    if (freeze.threads[i].id == id) return true;
  return false;
}

// One walk over the process's threads: suspends those not seen before. Returns how many
// were new, or -1 when the record is full.
int freeze_pass(thread_freeze* freeze, next_thread_fn next_thread) {
  const DWORD self = GetCurrentThreadId();
  int added = 0;
  HANDLE cursor = nullptr;
  bool cursor_kept = false;  // a suspended thread's handle stays open in the record
  for (;;) {
    HANDLE thread = nullptr;
    const LONG status = next_thread(GetCurrentProcess(), cursor, THREAD_ACCESS, 0, 0, &thread);
    if (cursor && !cursor_kept) CloseHandle(cursor);
    cursor = nullptr;
    if (status < 0 || !thread) break;  // no more threads
    cursor = thread;
    cursor_kept = false;
    const DWORD id = GetThreadId(thread);
    if (id == self || already_seen(*freeze, id)) continue;
    if (freeze->count == MAX_FROZEN_THREADS) {
      added = -1;
      break;
    }
    frozen_thread& record = freeze->threads[freeze->count++];
    record.id = id;
    record.handle = nullptr;  // seen; left running if it refuses to stop
    if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
      record.handle = thread;
      cursor_kept = true;
    }
    ++added;
  }
  if (cursor && !cursor_kept) CloseHandle(cursor);
  return added;
}
}  // namespace

bool freeze_other_threads(thread_freeze* freeze) {
  freeze->count = 0;
  const next_thread_fn next_thread = find_next_thread();
  if (!next_thread) return false;
  for (;;) {
    const int added = freeze_pass(freeze, next_thread);
    if (added == 0) return true;
    if (added < 0) {
      thaw_threads(freeze);
      return false;
    }
  }
}

void move_instruction_pointers(const thread_freeze& freeze, uintptr_t target, uintptr_t trampoline,
                               const code_map& map) {
  for (size_t i = 0; i < freeze.count; ++i) {
    const HANDLE handle = freeze.threads[i].handle;
    if (!handle) continue;
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    // A context we could not read is left alone rather than written back as garbage.
    if (!GetThreadContext(handle, &context)) continue;
    const uintptr_t ip = context.Rip;
    if (ip <= target || ip >= target + map.copied_length) continue;
    const int moved = map.trampoline_offset_of(ip - target);
    if (moved < 0) continue;
    context.Rip = trampoline + moved;
    SetThreadContext(handle, &context);
  }
}

void thaw_threads(thread_freeze* freeze) {
  for (size_t i = 0; i < freeze->count; ++i) {
    if (!freeze->threads[i].handle) continue;
    ResumeThread(freeze->threads[i].handle);
    CloseHandle(freeze->threads[i].handle);
  }
  freeze->count = 0;
}
