// Guarantee 6: patching while other threads run, start or sit inside the patched bytes.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <string_view>
#include <vector>

#include "code_buffer.h"
#include "hammer.h"
#include "hook/freeze.h"
#include "hook/hook_api.h"

using namespace std::literals;

namespace {
thread_freeze freeze;  // static: too large for a stack

HANDLE start_thread(LPTHREAD_START_ROUTINE routine, void* arg) {
  return CreateThread(nullptr, 0x10000, routine, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

const frozen_thread* find_frozen(DWORD id) {
  for (size_t i = 0; i < freeze.count; ++i)
    if (freeze.threads[i].id == id) return &freeze.threads[i];
  return nullptr;
}

// Keeps starting threads that wait for stop, so new ones appear while a freeze runs.
struct spawner {
  static constexpr size_t MAX_CHILDREN = 1500;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE children[MAX_CHILDREN] = {};
  std::atomic<size_t> spawned{0};

  static DWORD WINAPI child(void* self) {
    WaitForSingleObject(static_cast<spawner*>(self)->stop, INFINITE);
    return 0;
  }
  static DWORD WINAPI run(void* arg) {
    auto* self = static_cast<spawner*>(arg);
    while (WaitForSingleObject(self->stop, 0) == WAIT_TIMEOUT && self->spawned < MAX_CHILDREN) {
      self->children[self->spawned] = start_thread(child, self);
      self->spawned.fetch_add(1);
    }
    return 0;
  }
  void finish() {
    SetEvent(stop);
    for (size_t i = 0; i < spawned; ++i) {
      WaitForSingleObject(children[i], INFINITE);
      CloseHandle(children[i]);
    }
  }
};
}  // namespace

TEST(Freeze, ThreadsStartedDuringTheFreezeAreFrozenToo) {
  static spawner spawn;
  const HANDLE spawning = start_thread(spawner::run, &spawn);
  while (spawn.spawned < 20) Sleep(0);

  ASSERT_TRUE(freeze_other_threads(&freeze));
  const size_t spawned_at_freeze = spawn.spawned;
  ASSERT_LT(spawned_at_freeze, spawner::MAX_CHILDREN) << "the spawner must still be busy when the freeze runs";
  // Nothing can start now; every other thread there is must be held.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  size_t running = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) continue;
    const frozen_thread* frozen = find_frozen(entry.th32ThreadID);
    if (!frozen || !frozen->handle) ++running;
  }
  CloseHandle(snapshot);
  EXPECT_EQ(spawn.spawned, spawned_at_freeze);
  thaw_threads(&freeze);
  EXPECT_EQ(running, 0u);

  spawn.finish();
  WaitForSingleObject(spawning, INFINITE);
}

TEST(Freeze, ThreadThatIsGoneIsNotHeld) {
  const HANDLE quitter = start_thread([](void*) -> DWORD { return 0; }, nullptr);
  const DWORD id = GetThreadId(quitter);
  WaitForSingleObject(quitter, INFINITE);
  CloseHandle(quitter);
  ASSERT_TRUE(freeze_other_threads(&freeze));
  const frozen_thread* frozen = find_frozen(id);
  const bool held = frozen && frozen->handle;
  thaw_threads(&freeze);
  EXPECT_FALSE(held);
}

namespace {
// A thread that holds the process heap's lock while the freeze runs.
struct heap_holder {
  HANDLE locked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  static DWORD WINAPI run(void* self) {
    auto* holder = static_cast<heap_holder*>(self);
    HeapLock(GetProcessHeap());
    SetEvent(holder->locked);
    WaitForSingleObject(holder->release, INFINITE);
    HeapUnlock(GetProcessHeap());
    return 0;
  }
};

struct freezer {
  HANDLE running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  bool frozen = false;
  static DWORD WINAPI run(void* self) {
    auto* f = static_cast<freezer*>(self);
    SetEvent(f->running);
    WaitForSingleObject(f->go, INFINITE);
    f->frozen = freeze_other_threads(&freeze);
    thaw_threads(&freeze);
    SetEvent(f->done);  // before the thread ends: ending a thread may need the heap
    return 0;
  }
};
}  // namespace

// A frozen thread may hold the heap's lock; the freeze must not need the heap after that.
// (If it did, every thread but the freezer would stay suspended: the test program hangs
// and CTest's time limit fails it.)
TEST(Freeze, ThreadHoldingTheHeapLockDoesNotStallTheFreeze) {
  static heap_holder holder;
  static freezer f;
  // One freeze beforehand, so one-time look-ups (made before anything is suspended) are done.
  ASSERT_TRUE(freeze_other_threads(&freeze));
  thaw_threads(&freeze);
  // The freezer is running before the heap is locked: a thread's own start allocates.
  const HANDLE freezing = start_thread(freezer::run, &f);
  WaitForSingleObject(f.running, INFINITE);
  const HANDLE holding = start_thread(heap_holder::run, &holder);
  WaitForSingleObject(holder.locked, INFINITE);
  SetEvent(f.go);
  WaitForSingleObject(f.done, INFINITE);
  SetEvent(holder.release);
  WaitForSingleObject(freezing, INFINITE);
  WaitForSingleObject(holding, INFINITE);
  EXPECT_TRUE(f.frozen);
}

TEST(Freeze, ThreadsComingAndGoingDoNotBreakTheFreeze) {
  static std::atomic<bool> stop{false};
  static std::atomic<size_t> started{0};
  // Short-lived threads: some are found by a walk and gone before they can be suspended.
  const HANDLE churn = start_thread(
      [](void*) -> DWORD {
        while (!stop) {
          const HANDLE t = start_thread([](void*) -> DWORD { return 0; }, nullptr);
          if (t) CloseHandle(t);
          started.fetch_add(1);
        }
        return 0;
      },
      nullptr);
  for (int round = 0; round < 100; ++round) {
    // A freeze is quick: let the churn start a thread between any two of them.
    const size_t churned = started.load();
    while (started.load() == churned) Sleep(0);
    ASSERT_TRUE(freeze_other_threads(&freeze)) << round;
    for (size_t i = 0; i < freeze.count; ++i) {
      const HANDLE held = freeze.threads[i].handle;
      if (!held) continue;
      // The previous suspend count shows the freeze's own hold.
      EXPECT_GE(SuspendThread(held), 1u) << round;
      ResumeThread(held);
    }
    thaw_threads(&freeze);
  }
  stop = true;
  WaitForSingleObject(churn, INFINITE);
  EXPECT_GE(started.load(), 100u);
}

namespace {
constexpr size_t SPIN = 0x40;

struct parked_call {
  uint8_t* spin;
  std::atomic<int64_t> result{-1};
  static DWORD WINAPI run(void* arg) {
    auto* self = static_cast<parked_call*>(arg);
    self->result = call(self->spin);
    return 0;
  }
};

struct park_case {
  const char* name;
  std::string_view target;
  size_t park_at;
  size_t park_at_in_trampoline;
  uint64_t rax;  // at the parked instruction
  int64_t result;
};

const park_case park_cases[] = {
    // xor eax,eax; jnz +10h; inc eax; inc eax; ret. The jnz is widened, so "inc eax" at 4
    // sits at 8 in the trampoline.
    {"AfterAWidenedBranch", "\x31\xC0\x75\x10\xFF\xC0\xFF\xC0\xC3"sv, 4, 8, 0, 2},
    // inc eax; ret; then a nop the patch covers: the ret is copied, the nop is not.
    {"OnTheRetOfCodeThatEndsBeforeFiveBytes", "\xFF\xC0\xC3\x0F\x1F\x00"sv, 2, 2, 41, 41},
};
}  // namespace

TEST(Freeze, ThreadInsideThePatchedBytesContinuesInTheTrampoline) {
  fail_fast_on_fault();
  ASSERT_EQ(MH_Initialize(), MH_OK);
  for (const park_case& c : park_cases) {
    code_buffer buffer;
    uint8_t* target = buffer.put(0, c.target);
    parked_call parked;
    parked.spin = buffer.put(SPIN, "\xEB\xFE"sv);  // jmp $
    char detour_code[6];
    uint8_t* detour = buffer.put(0x80, returns(0xDE7, detour_code));

    // Catch the thread in its spin, then make it look as if it stopped at target+park_at
    // having been called: the return address is already on its stack.
    const HANDLE thread = start_thread(parked_call::run, &parked);
    CONTEXT context;
    for (;;) {
      ASSERT_NE(SuspendThread(thread), static_cast<DWORD>(-1));
      context.ContextFlags = CONTEXT_FULL;
      ASSERT_TRUE(GetThreadContext(thread, &context));
      if (context.Rip == reinterpret_cast<uintptr_t>(parked.spin)) break;
      ResumeThread(thread);
      Sleep(1);
    }
    context.Rip = reinterpret_cast<uintptr_t>(target + c.park_at);
    context.Rax = c.rax;
    ASSERT_TRUE(SetThreadContext(thread, &context));

    void* trampoline = nullptr;
    ASSERT_EQ(MH_CreateHook(target, detour, &trampoline), MH_OK) << c.name;
    ASSERT_EQ(MH_EnableHook(target), MH_OK) << c.name;
    context.ContextFlags = CONTEXT_CONTROL;
    ASSERT_TRUE(GetThreadContext(thread, &context));
    EXPECT_EQ(context.Rip, reinterpret_cast<uintptr_t>(trampoline) + c.park_at_in_trampoline) << c.name;

    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(parked.result, c.result) << c.name;
    EXPECT_EQ(call(target), 0xDE7) << c.name;
  }
}

namespace {
struct spinner {
  std::atomic<uint64_t> turns{0};
  std::atomic<bool> stop{false};
  static DWORD WINAPI run(void* self) {
    auto* s = static_cast<spinner*>(self);
    while (!s->stop.load(std::memory_order_relaxed)) s->turns.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
};
}  // namespace

// SuspendThread only asks a thread to stop (under Wine a signal it takes a moment to
// receive): a thread counts as held once its context has been read, before anything is
// written, and the freeze keeps where it stopped.
TEST(Freeze, HeldThreadsAreReadWhereTheyStopped) {
  static spinner spin;
  const HANDLE spinning = start_thread(spinner::run, &spin);
  while (spin.turns.load() == 0) Sleep(0);
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(freeze_other_threads(&freeze)) << round;
    const frozen_thread* held = find_frozen(GetThreadId(spinning));
    ASSERT_TRUE(held && held->handle) << round;
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    ASSERT_TRUE(GetThreadContext(held->handle, &context));
    EXPECT_EQ(held->ip, context.Rip) << round;
    thaw_threads(&freeze);
    const uint64_t thawed = spin.turns.load();
    while (spin.turns.load() == thawed) Sleep(0);
  }
  spin.stop = true;
  WaitForSingleObject(spinning, INFINITE);
}

namespace {
constexpr size_t TARGETS = 60;  // the registry holds 64
constexpr size_t HAMMERS = 4;
constexpr size_t STRIDE = 0x20;
constexpr uint32_t DETOUR_BASE = 1000;
constexpr size_t CALLS_BEFORE_AND_AFTER = 200;

struct hammer_state {
  uint8_t* targets[TARGETS];
  std::atomic<size_t> current{0};
  std::atomic<bool> stop{false};
  call_counts<TARGETS> counts[HAMMERS] = {};
  std::atomic<size_t> next_hammer{0};

  static DWORD WINAPI hammer(void* arg) {
    auto* s = static_cast<hammer_state*>(arg);
    call_counts<TARGETS>& mine = s->counts[s->next_hammer.fetch_add(1)];
    while (!s->stop.load(std::memory_order_relaxed)) {
      const size_t i = s->current.load(std::memory_order_relaxed);
      const int64_t r = call(s->targets[i]);
      if (r == static_cast<int64_t>(i)) bump(mine.originals[i]);
      else if (r == static_cast<int64_t>(DETOUR_BASE + i)) bump(mine.detoured[i]);
      else bump(mine.wrong);
    }
    return 0;
  }
  template <typename Read>
  uint64_t total(Read read) const {
    uint64_t sum = 0;
    for (const call_counts<TARGETS>& c : counts) sum += read(c).load();
    return sum;
  }
  using counts_t = call_counts<TARGETS>;
  uint64_t originals(size_t i) const { return total([i](const counts_t& c) -> auto& { return c.originals[i]; }); }
  uint64_t detoured(size_t i) const { return total([i](const counts_t& c) -> auto& { return c.detoured[i]; }); }
  uint64_t wrong() const { return total([](const counts_t& c) -> auto& { return c.wrong; }); }
};
}  // namespace

TEST(Freeze, HammeredTargetsAnswerEveryCallWhileHooksAreEnabled) {
  fail_fast_on_fault();
  ASSERT_EQ(MH_Initialize(), MH_OK);
  code_buffer code(0x2000);
  static hammer_state state;
  uint8_t* detours[TARGETS];
  for (uint32_t i = 0; i < TARGETS; ++i) {
    state.targets[i] = code.at(i * STRIDE);
    write_pushes_then_mov(state.targets[i], i);
    char detour_body[6];
    detours[i] = code.put(0x1000 + i * 8, returns(DETOUR_BASE + i, detour_body));
  }
  FlushInstructionCache(GetCurrentProcess(), code.base(), 0x2000);
  HANDLE threads[HAMMERS];
  for (HANDLE& t : threads) t = start_thread(hammer_state::hammer, &state);

  for (size_t i = 0; i < TARGETS; ++i) {
    state.current = i;
    while (state.originals(i) < CALLS_BEFORE_AND_AFTER) Sleep(0);
    ASSERT_EQ(MH_CreateHook(state.targets[i], detours[i], nullptr), MH_OK) << i;
    ASSERT_EQ(MH_EnableHook(state.targets[i]), MH_OK) << i;
    while (state.detoured(i) < CALLS_BEFORE_AND_AFTER) Sleep(0);
  }
  state.stop = true;
  WaitForMultipleObjects(HAMMERS, threads, TRUE, INFINITE);
  EXPECT_EQ(state.wrong(), 0u);
}
