// Guarantee 8: hooks over a single instruction go in with no thread stopped, threads that run
// into the pages being patched wait in the handler, and everything else keeps working.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string_view>

#include "code_buffer.h"
#include "hook/hook_api.h"
#include "hook/trap.h"
#include "race.h"

using namespace std::literals;

namespace {
// A thread's progress is awaited at most this long; far beyond what any step needs, it only
// turns a hang into a failure with a message.
constexpr ULONGLONG PATIENCE_MS = 20000;

template <typename Done>
bool wait_until(Done done) {
  const ULONGLONG give_up = GetTickCount64() + PATIENCE_MS;
  while (!done())
    if (GetTickCount64() > give_up) return false;
    else Sleep(0);
  return true;
}

// loop: lock inc qword [rcx]; cmp byte [rdx],0; je loop; ret
constexpr auto SPIN_LOOP = "\xF0\x48\xFF\x01\x80\x3A\x00\x74\xF7\xC3"sv;

struct spinning {
  const uint8_t* code;
  std::atomic<uint64_t> turns{0};
  std::atomic<uint8_t> stop{0};
  HANDLE thread = nullptr;

  static DWORD WINAPI run(void* arg) {
    auto* self = static_cast<spinning*>(arg);
    using spin_fn = void (*)(std::atomic<uint64_t>*, std::atomic<uint8_t>*);
    reinterpret_cast<spin_fn>(const_cast<uint8_t*>(self->code))(&self->turns, &self->stop);
    return 0;
  }
  explicit spinning(const uint8_t* at) : code(at) { thread = CreateThread(nullptr, 0, run, this, 0, nullptr); }
  bool finish() {
    stop = 1;
    const bool ended = WaitForSingleObject(thread, static_cast<DWORD>(PATIENCE_MS)) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
  }
};

uint64_t windows_opened() { return trap_counts().windows; }

// Catches a thread in its wait at wait_here; its stopped context goes to *context.
bool catch_waiting(HANDLE thread, const uint8_t* wait_here, CONTEXT* context) {
  for (;;) {
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
    context->ContextFlags = CONTEXT_FULL;
    if (!GetThreadContext(thread, context)) return false;
    if (context->Rip == reinterpret_cast<uintptr_t>(wait_here)) return true;
    ResumeThread(thread);
    Sleep(1);
  }
}

// Calls code on a thread of its own and keeps what it returned.
struct call_on_thread {
  const void* code;
  std::atomic<int64_t> result{-1};
  static DWORD WINAPI run(void* arg) {
    auto* self = static_cast<call_on_thread*>(arg);
    self->result = call(self->code);
    return 0;
  }
};
}  // namespace

// The trap itself: under Wine as on Windows, a thread running on a page made PAGE_READWRITE
// takes an execute fault there, and the handler keeps it until the window closes.
TEST(Trap, ThreadRunningOnATrappedPageWaitsThereUntilTheWindowCloses) {
  fail_fast_on_fault();
  ASSERT_TRUE(trap_install());
  code_buffer buffer;
  spinning spin(buffer.put(0x800, SPIN_LOOP));
  ASSERT_TRUE(wait_until([&] { return spin.turns > 0; }));

  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(trap_allowed(buffer.at(0), 5));
    const uint64_t held_before = trap_counts().held;
    trap_window window;
    ASSERT_TRUE(trap_open(buffer.at(0), 5, &window));
    const bool held = wait_until([&] { return trap_counts().held > held_before; });
    const uint64_t turns_held = spin.turns;
    Sleep(20);
    const uint64_t turns_later = spin.turns;
    trap_close(window);
    ASSERT_TRUE(held) << "round " << round << ": the thread on the page was never held";
    EXPECT_EQ(turns_later, turns_held) << "round " << round << ": code ran on a non-executable page";
    ASSERT_TRUE(wait_until([&] { return spin.turns > turns_later; })) << "round " << round << ": not let go";
  }
  EXPECT_TRUE(spin.finish());
}

namespace {
// Catches access violations at the addresses a case names, after every other handler:
// the faulting call returns CAUGHT with the information value seen.
constexpr int64_t CAUGHT = 77;
struct catcher_state {
  uintptr_t page = 0;
  const uint8_t* recovery = nullptr;  // mov eax, CAUGHT; ret
  std::atomic<int> caught{0};
  std::atomic<ULONG_PTR> information{~ULONG_PTR{0}};
} catcher;

LONG CALLBACK catch_fault(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
  if (record.ExceptionCode != STATUS_ACCESS_VIOLATION || (record.ExceptionInformation[1] & ~uintptr_t{0xFFF}) != catcher.page)
    return EXCEPTION_CONTINUE_SEARCH;
  catcher.information = record.ExceptionInformation[0];
  catcher.caught.fetch_add(1);
  fault->ContextRecord->Rip = reinterpret_cast<uintptr_t>(catcher.recovery);  // its ret returns to the caller
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The call, on a thread of its own: a fault claimed by mistake would make it run forever.
bool returns_within_patience(const void* code, int64_t* result) {
  call_on_thread c{code};
  const HANDLE thread = CreateThread(nullptr, 0, call_on_thread::run, &c, 0, nullptr);
  const bool ended = WaitForSingleObject(thread, static_cast<DWORD>(PATIENCE_MS)) == WAIT_OBJECT_0;
  if (ended) CloseHandle(thread);
  *result = c.result;
  return ended;
}

enum class fault_case { page_never_trapped, trapped_page_made_non_executable_since, other_page_while_a_window_is_open,
                        read_of_no_access_page_while_a_window_is_open };
struct not_ours {
  const char* name;
  fault_case kind;
  ULONG_PTR information;
};
const not_ours not_ours_cases[] = {
    {"ExecuteOnAPageNeverTrapped", fault_case::page_never_trapped, EXECUTE_FAULT},
    {"ExecuteOnATrappedPageMadeNonExecutableSince", fault_case::trapped_page_made_non_executable_since, EXECUTE_FAULT},
    {"ExecuteOnAnotherPageWhileAWindowIsOpen", fault_case::other_page_while_a_window_is_open, EXECUTE_FAULT},
    {"ReadOfANoAccessPageWhileAWindowIsOpen", fault_case::read_of_no_access_page_while_a_window_is_open, 0},
};
}  // namespace

// The handler claims only execute faults on pages being patched (or patched and executable
// again): every other fault reaches the next handler as if the module were not there.
TEST(Trap, FaultsThatAreNotOursGoOnToTheNextHandler) {
  fail_fast_on_fault();
  ASSERT_TRUE(trap_install());
  code_buffer code;
  catcher.recovery = code.put(0x100, "\xB8\x4D\x00\x00\x00\xC3"sv);  // mov eax, 77; ret
  const uint8_t* read_rcx = code.put(0x200, "\x48\x8B\x01\xC3"sv);  // mov rax,[rcx]; ret
  const PVOID next = AddVectoredExceptionHandler(0, catch_fault);
  ASSERT_NE(next, nullptr);

  for (const not_ours& c : not_ours_cases) {
    code_buffer faulting;  // a page of its own for each case
    faulting.put(0, "\xB8\x01\x00\x00\x00\xC3"sv);  // what would run if it were executable
    catcher.page = reinterpret_cast<uintptr_t>(faulting.base());
    catcher.caught = 0;
    code_buffer open_elsewhere;
    trap_window window{};
    bool window_open = false;
    DWORD old;
    switch (c.kind) {
      case fault_case::page_never_trapped:
        ASSERT_TRUE(VirtualProtect(faulting.base(), 0x1000, PAGE_READWRITE, &old));
        break;
      case fault_case::trapped_page_made_non_executable_since:
        ASSERT_TRUE(trap_allowed(faulting.base(), 5));
        ASSERT_TRUE(trap_open(faulting.base(), 5, &window));
        trap_close(window);
        ASSERT_TRUE(VirtualProtect(faulting.base(), 0x1000, PAGE_READWRITE, &old));
        break;
      case fault_case::other_page_while_a_window_is_open:
        ASSERT_TRUE(VirtualProtect(faulting.base(), 0x1000, PAGE_READWRITE, &old));
        [[fallthrough]];
      case fault_case::read_of_no_access_page_while_a_window_is_open:
        if (c.kind == fault_case::read_of_no_access_page_while_a_window_is_open)
          ASSERT_TRUE(VirtualProtect(faulting.base(), 0x1000, PAGE_NOACCESS, &old));
        ASSERT_TRUE(trap_allowed(open_elsewhere.base(), 5));
        ASSERT_TRUE(trap_open(open_elsewhere.base(), 5, &window));
        window_open = true;
        break;
    }
    int64_t result = 0;
    const bool returned = c.kind == fault_case::read_of_no_access_page_while_a_window_is_open
                              ? (result = reinterpret_cast<int64_t (*)(const void*)>(const_cast<uint8_t*>(read_rcx))(
                                     faulting.base()),
                                 true)
                              : returns_within_patience(faulting.base(), &result);
    if (window_open) trap_close(window);
    EXPECT_TRUE(returned) << c.name << ": the fault was claimed and the call never came back";
    EXPECT_EQ(result, CAUGHT) << c.name;
    EXPECT_EQ(catcher.caught.load(), 1) << c.name;
    EXPECT_EQ(catcher.information.load(), c.information) << c.name;
  }
  RemoveVectoredExceptionHandler(next);
}

namespace {
enum class parking { running_there, stopped_there };
struct parked_case {
  const char* name;
  std::string_view target;
  parking how;
};
const parked_case parked_cases[] = {
    // jmp $, then int3 padding: a thread that calls it runs its first byte over and over.
    {"RunningItsFirstByteOverAndOver", "\xEB\xFE\xCC\xCC\xCC\xCC"sv, parking::running_there},
    // The Update prologue; the thread is stopped there as if preempted on the call.
    {"StoppedOnItsFirstByte", "\x48\x89\x5C\x24\x18\xB8\x0B\x00\x00\x00\x48\x8B\x5C\x24\x18\xC3"sv,
     parking::stopped_there},
};
}  // namespace

TEST(Trap, ThreadAtTheTargetsFirstByteRunsTheWholeJumpOnceThePatchIsIn) {
  fail_fast_on_fault();
  ASSERT_EQ(MH_Initialize(), MH_OK);
  constexpr int64_t DETOUR_RESULT = 0xDE7;
  for (const parked_case& c : parked_cases) {
    code_buffer buffer;
    uint8_t* target = buffer.put(0, c.target);
    char detour_code[6];
    uint8_t* detour = buffer.put(0x800, returns(DETOUR_RESULT, detour_code));
    const uint8_t* wait_here = buffer.put(0x400, "\xEB\xFE"sv);  // jmp $
    call_on_thread parked{c.how == parking::running_there ? target : wait_here};
    const HANDLE thread = CreateThread(nullptr, 0, call_on_thread::run, &parked, 0, nullptr);
    if (c.how == parking::stopped_there) {
      // Caught in its wait, it is made to look as if it had just called the target.
      CONTEXT context;
      ASSERT_TRUE(catch_waiting(thread, wait_here, &context));
      context.Rip = reinterpret_cast<uintptr_t>(target);
      ASSERT_TRUE(SetThreadContext(thread, &context));
    } else {
      Sleep(10);  // let it get going: it may be anywhere in its spin when the trap springs
    }
    const uint64_t windows = windows_opened();
    ASSERT_EQ(MH_CreateHook(target, detour, nullptr), MH_OK) << c.name;
    ASSERT_EQ(MH_EnableHook(target), MH_OK) << c.name;
    EXPECT_EQ(windows_opened(), windows + 1) << c.name << ": written under the trap";
    if (c.how == parking::stopped_there) ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, static_cast<DWORD>(PATIENCE_MS)), WAIT_OBJECT_0) << c.name;
    CloseHandle(thread);
    EXPECT_EQ(parked.result, DETOUR_RESULT) << c.name;
  }
}

// Round after round a hook goes in on a page where one thread calls the target and another
// runs other code throughout, and comes out again: every call answers, once, the right way.
TEST(Trap, CallersAndOtherCodeOnThePageRunThroughoutWhileHooksGoInAndOut) {
  fail_fast_on_fault();
  ASSERT_EQ(MH_Initialize(), MH_OK);
  static const prologue* const ENGINE[] = {&STORE_RBX_AT_18, &STORE_RBX_AT_8, &STORE_RCX_AT_8};
  constexpr size_t ROUNDS = 8, BATCH = 5;  // the registry holds 64
  const trap_totals before = trap_counts();
  const race_totals totals = run_race({ROUNDS, BATCH, 1, ENGINE, 3, true, true});
  const trap_totals after = trap_counts();
  printf("%llu threads held in a window, %llu faults run again after one\n",
         static_cast<unsigned long long>(after.held - before.held),
         static_cast<unsigned long long>(after.rerun - before.rerun));
  EXPECT_EQ(totals.failed_status, 0u);
  EXPECT_EQ(after.windows - before.windows, 2 * ROUNDS * BATCH) << "every enable and disable under the trap";
  EXPECT_EQ(totals.wrong, 0u);
  EXPECT_EQ(totals.late, 0u);
  EXPECT_EQ(totals.unmatched, 0u);
  EXPECT_GE(totals.detoured, ROUNDS * BATCH);
  EXPECT_GT(totals.spins, 0u);
}

namespace {
// This program's own image holds the hook module: a function there shares its pages with
// code the patcher runs.
asm(".text\n.p2align 4\ntrap_test_image_function:\n"
    "  mov %rbx, 0x18(%rsp)\n  mov $21, %eax\n  mov 0x18(%rsp), %rbx\n  ret\n");
extern "C" int64_t trap_test_image_function(int64_t);

struct fallback_case {
  const char* name;
  std::string_view code;  // written into fresh memory; empty: the function in this image
  bool trapped;
};
const fallback_case fallback_cases[] = {
    {"EngineProloguePatchedUnderTheTrap", "\x48\x89\x5C\x24\x08\xB8\x0C\x00\x00\x00\x48\x8B\x5C\x24\x08\xC3"sv, true},
    {"SeveralInstructionsFreezeInstead", "\x53\x56\x57\x55\xB8\x0C\x00\x00\x00\x5D\x5F\x5E\x5B\xC3"sv, false},
    {"PageOfThePatchersOwnModuleFreezesInstead", {}, false},
};
}  // namespace

TEST(Trap, FreezeTakesOverWhereTheTrapCannotBeSafe) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  code_buffer buffer;
  char detour_code[6];
  uint8_t* detour = buffer.put(0x800, returns(0xDE7, detour_code));
  for (const fallback_case& c : fallback_cases) {
    code_buffer fresh;
    void* target = c.code.empty() ? reinterpret_cast<void*>(trap_test_image_function) : fresh.put(0, c.code);
    const uint64_t windows = windows_opened();
    ASSERT_EQ(MH_CreateHook(target, detour, nullptr), MH_OK) << c.name;
    ASSERT_EQ(MH_EnableHook(target), MH_OK) << c.name;
    EXPECT_EQ(windows_opened() - windows, c.trapped ? 1u : 0u) << c.name;
    EXPECT_EQ(call(target), 0xDE7) << c.name;
  }
  // Code the patcher and the handler run, wherever it lives, is never trapped.
  const void* patcher_code[] = {
      reinterpret_cast<void*>(MH_EnableHook),
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtProtectVirtualMemory")),
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), "VirtualProtect")),
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SwitchToThread")),
  };
  for (const void* code : patcher_code) {
    ASSERT_NE(code, nullptr);
    EXPECT_FALSE(trap_allowed(code, 5)) << code;
  }
}


// A thread can run into a trapped page between two instructions of another function's
// prologue. If that function is hooked (with the freeze) before the held thread has gone
// on, the thread must go on in its trampoline, not inside the new jump.
TEST(Trap, ThreadHeldInsideAnotherPrologueGoesOnInItsTrampolineWhenThatOneIsHookedMeanwhile) {
  fail_fast_on_fault();
  ASSERT_EQ(MH_Initialize(), MH_OK);
  code_buffer buffer;
  // push rbx; push rsi; push rdi; push rbp; mov eax, 12; pop rbp; pop rdi; pop rsi; pop rbx; ret
  uint8_t* several = buffer.put(0, "\x53\x56\x57\x55\xB8\x0C\x00\x00\x00\x5D\x5F\x5E\x5B\xC3"sv);
  char detour_code[6];
  uint8_t* detour = buffer.put(0x800, returns(0xDE7, detour_code));
  code_buffer elsewhere;
  const uint8_t* wait_here = elsewhere.put(0, "\xEB\xFE"sv);  // jmp $
  call_on_thread parked{wait_here};
  const HANDLE thread = CreateThread(nullptr, 0, call_on_thread::run, &parked, 0, nullptr);

  // Made to look as if it had called `several` and run its first two pushes.
  CONTEXT context;
  ASSERT_TRUE(catch_waiting(thread, wait_here, &context));
  auto* stack = reinterpret_cast<uintptr_t*>(context.Rsp - 16);
  stack[1] = context.Rbx;
  stack[0] = context.Rsi;
  context.Rsp -= 16;
  context.Rip = reinterpret_cast<uintptr_t>(several + 2);
  ASSERT_TRUE(SetThreadContext(thread, &context));

  // A window on the page: the thread runs into it and is held, and stays held (suspended)
  // after the window has closed.
  const uint64_t held_before = trap_counts().held;
  ASSERT_TRUE(trap_allowed(buffer.at(0x400), 5));
  trap_window window;
  ASSERT_TRUE(trap_open(buffer.at(0x400), 5, &window));
  ResumeThread(thread);
  const bool held = wait_until([&] { return trap_counts().held > held_before; });
  const bool suspended = SuspendThread(thread) != static_cast<DWORD>(-1) && GetThreadContext(thread, &context);
  trap_close(window);
  ASSERT_TRUE(held && suspended);

  ASSERT_EQ(MH_CreateHook(several, detour, nullptr), MH_OK);
  ASSERT_EQ(MH_EnableHook(several), MH_OK);
  ResumeThread(thread);
  ASSERT_EQ(WaitForSingleObject(thread, static_cast<DWORD>(PATIENCE_MS)), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(parked.result, 12);
  EXPECT_EQ(call(several), 0xDE7);
}
