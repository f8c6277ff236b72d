// Thread freezing: Toolhelp snapshots of this process's threads, suspended until none is new.
#include "hook/freeze.h"

#include <tlhelp32.h>

namespace {
constexpr DWORD THREAD_ACCESS = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT;

bool already_seen(const thread_freeze& freeze, DWORD id) {
  for (size_t i = 0; i < freeze.count; ++i)
    if (freeze.threads[i].id == id) return true;
  return false;
}

// One snapshot pass: suspends the threads not seen before. Returns how many were new, or
// -1 if the snapshot failed or the record is full.
int freeze_pass(thread_freeze* freeze) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD process = GetCurrentProcessId();
  const DWORD self = GetCurrentThreadId();
  int added = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
    if (already_seen(*freeze, entry.th32ThreadID)) continue;
    if (freeze->count == MAX_FROZEN_THREADS) {
      added = -1;
      break;
    }
    frozen_thread& thread = freeze->threads[freeze->count++];
    thread.id = entry.th32ThreadID;
    if (!suspend_thread(thread.id, &thread.handle)) thread.handle = nullptr;
    ++added;
  }
  CloseHandle(snapshot);
  return added;
}
}  // namespace

bool suspend_thread(DWORD id, HANDLE* handle) {
  const HANDLE opened = OpenThread(THREAD_ACCESS, FALSE, id);
  if (!opened) return false;
  if (SuspendThread(opened) == static_cast<DWORD>(-1)) {
    CloseHandle(opened);
    return false;
  }
  *handle = opened;
  return true;
}

bool freeze_other_threads(thread_freeze* freeze) {
  freeze->count = 0;
  for (;;) {
    const int added = freeze_pass(freeze);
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
