// Thread freezing: this process's threads, walked by handle, suspended and read until none is new.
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
using query_thread_fn = LONG(NTAPI*)(HANDLE thread, ULONG info_class, void* info, ULONG length, ULONG* returned);

constexpr ULONG THREAD_BASIC_INFORMATION_CLASS = 0;
struct thread_basic_information {
  LONG exit_status;
  void* teb;
  void* client_id[2];
  ULONG_PTR affinity;
  LONG priority;
  LONG base_priority;
};

struct ntdll_calls {
  next_thread_fn next_thread;
  query_thread_fn query_thread;
};

// Looked up before anything is suspended: GetProcAddress takes the loader lock.
const ntdll_calls* find_ntdll_calls() {
  static ntdll_calls found;
  if (!found.next_thread || !found.query_thread) {
    if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
      found.next_thread =
          reinterpret_cast<next_thread_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtGetNextThread")));
      found.query_thread =
          reinterpret_cast<query_thread_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationThread")));
    }
  }
  return found.next_thread && found.query_thread ? &found : nullptr;
}

// Under Wine a thread exists from the moment its creator asks for it, but runs nothing,
// not even the code that would let it stop, until the creator has set it up and it has
// reported its TEB. Reading its context waits for it to stop, so if its creator is one of
// the threads we hold, that wait never ends. Suspended before it starts, it cannot run
// any code: it counts as held as it is. (On Windows every thread has its TEB at once.)
bool not_started(HANDLE thread, query_thread_fn query_thread) {
  thread_basic_information info{};
  return query_thread(thread, THREAD_BASIC_INFORMATION_CLASS, &info, sizeof info, nullptr) >= 0 && !info.teb;
}

bool already_seen(const thread_freeze& freeze, DWORD id) {
  for (size_t i = 0; i < freeze.count; ++i)
    if (freeze.threads[i].id == id) return true;
  return false;
}

enum class hold_result { held, ended, refused };

// Suspends the thread and waits, through GetThreadContext, until it has really stopped.
hold_result hold(HANDLE thread, query_thread_fn query_thread, uintptr_t* ip) {
  if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
    if (not_started(thread, query_thread)) {
      *ip = 0;
      return hold_result::held;
    }
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    if (GetThreadContext(thread, &context)) {
      *ip = context.Rip;
      return hold_result::held;
    }
    ResumeThread(thread);
  }
  DWORD exit_code = 0;
  if (GetExitCodeThread(thread, &exit_code) && exit_code != STILL_ACTIVE) return hold_result::ended;
  return hold_result::refused;
}

struct walk_result {
  int added;    // threads held or found ended for the first time
  int refused;  // live threads not held this time
  bool full;
};

// One walk over the process's threads: holds those not seen before.
walk_result freeze_pass(thread_freeze* freeze, const ntdll_calls& ntdll) {
  const DWORD self = GetCurrentThreadId();
  walk_result result{};
  HANDLE cursor = nullptr;
  bool cursor_kept = false;  // a held thread's handle stays open in the record
  for (;;) {
    HANDLE thread = nullptr;
    const LONG status = ntdll.next_thread(GetCurrentProcess(), cursor, THREAD_ACCESS, 0, 0, &thread);
    if (cursor && !cursor_kept) CloseHandle(cursor);
    cursor = nullptr;
    if (status < 0 || !thread) break;  // no more threads
    cursor = thread;
    cursor_kept = false;
    const DWORD id = GetThreadId(thread);
    if (id == self || already_seen(*freeze, id)) continue;
    if (freeze->count == MAX_FROZEN_THREADS) {
      result.full = true;
      break;
    }
    uintptr_t ip = 0;
    const hold_result held = hold(thread, ntdll.query_thread, &ip);
    if (held == hold_result::refused) {
      ++result.refused;  // not recorded, so the next walk tries it again
      continue;
    }
    frozen_thread& record = freeze->threads[freeze->count++];
    record = {id, nullptr, ip};
    if (held == hold_result::held) {
      record.handle = thread;
      cursor_kept = true;
    }
    ++result.added;
  }
  if (cursor && !cursor_kept) CloseHandle(cursor);
  return result;
}
}  // namespace

bool freeze_other_threads(thread_freeze* freeze) {
  freeze->count = 0;
  const ntdll_calls* ntdll = find_ntdll_calls();
  if (!ntdll) return false;
  for (int refusing_walks = 0;;) {
    const walk_result walk = freeze_pass(freeze, *ntdll);
    if (walk.full || (walk.refused && ++refusing_walks > MAX_HOLD_ATTEMPTS)) {
      thaw_threads(freeze);
      return false;
    }
    if (walk.refused) SwitchToThread();  // let a starting or ending thread get on
    else if (walk.added == 0) return true;
  }
}

void move_instruction_pointers(const thread_freeze& freeze, uintptr_t target, uintptr_t trampoline,
                               const code_map& map) {
  for (size_t i = 0; i < freeze.count; ++i) {
    const frozen_thread& thread = freeze.threads[i];
    if (!thread.handle || thread.ip <= target || thread.ip >= target + map.copied_length) continue;
    const int moved = map.trampoline_offset_of(thread.ip - target);
    if (moved < 0) continue;
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    // A context we could not read is left alone rather than written back as garbage.
    if (!GetThreadContext(thread.handle, &context)) continue;
    context.Rip = trampoline + moved;
    SetThreadContext(thread.handle, &context);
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
