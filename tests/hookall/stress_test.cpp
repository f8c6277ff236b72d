// Hooks enabled round after round on fresh targets while several threads call them at full
// speed: every call answers with the original's result or the detour's, nothing else.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "code_buffer.h"
#include "hammer.h"
#include "hook/hook_api.h"

namespace {
constexpr size_t ROUNDS = 40;
constexpr size_t TARGETS = 12;  // per round, each hooked while the callers run
constexpr size_t CALLERS = 3;
constexpr size_t STRIDE = 0x40;
constexpr size_t DETOURS = 0x800;
constexpr int64_t DETOUR_MARK = 0x100000;  // the detour adds it to what the trampoline gave
constexpr uint64_t CALLS_EACH_WAY = 50;    // per caller and target, before and after enabling

// The target shapes: several 1-byte instructions where a caller is often frozen, code that
// ends before 5 bytes followed by padding, and a short branch widened in the trampoline.
struct shape {
  const char* name;
  size_t (*write)(uint8_t* out, uint32_t value);
  int64_t (*result)(uint32_t value, int64_t arg);
};

const shape SHAPES[] = {
    {"PushesThenMov", write_pushes_then_mov, [](uint32_t v, int64_t) -> int64_t { return v; }},
    {"LeaRetThenNop",  // lea eax,[rcx+v8]; ret; nop dword [rax+0]
     [](uint8_t* out, uint32_t v) -> size_t {
       memcpy(out, "\x8D\x41\x00\xC3\x0F\x1F\x40\x00", 8);
       out[2] = static_cast<uint8_t>(v & 0x7F);
       return 8;
     },
     [](uint32_t v, int64_t arg) -> int64_t { return static_cast<uint32_t>(arg + (v & 0x7F)); }},
    {"ShortJzWidened",  // test ecx,ecx; jz +6; mov eax,v; ret; mov eax,0; ret
     [](uint8_t* out, uint32_t v) -> size_t {
       memcpy(out, "\x85\xC9\x74\x06\xB8", 5);
       memcpy(out + 5, &v, 4);
       memcpy(out + 9, "\xC3\xB8\x00\x00\x00\x00\xC3", 7);
       return 16;
     },
     [](uint32_t v, int64_t arg) -> int64_t { return static_cast<uint32_t>(arg) ? v : 0; }},
};

// sub rsp,28h; call [rip+slot]; add rsp,28h; add rax,DETOUR_MARK; ret; then the slot.
uint8_t* write_detour(uint8_t* out) {
  memcpy(out, "\x48\x83\xEC\x28\xFF\x15\x0E\x00\x00\x00\x48\x83\xC4\x28\x48\x05", 16);
  const int32_t mark = DETOUR_MARK;
  memcpy(out + 16, &mark, 4);
  out[20] = 0xC3;
  return out + 24;  // the slot: call [rip+0Eh] from 10 lands here
}

struct round_targets {
  uint8_t* code[TARGETS];
  uint8_t* detour_slot[TARGETS];
  uint8_t* detour[TARGETS];
  int64_t arg[TARGETS];
  int64_t expected[TARGETS];
};

using caller_counts = call_counts<TARGETS>;

struct stress {
  round_targets rounds[ROUNDS];
  caller_counts counts[ROUNDS][CALLERS];
  std::atomic<size_t> current{0};
  std::atomic<bool> stop{false};
  std::atomic<size_t> next_caller{0};

  static DWORD WINAPI caller(void* arg) {
    auto* s = static_cast<stress*>(arg);
    const size_t me = s->next_caller.fetch_add(1);
    while (!s->stop.load(std::memory_order_relaxed)) {
      const size_t r = s->current.load(std::memory_order_acquire);
      const round_targets& t = s->rounds[r];
      caller_counts& mine = s->counts[r][me];
      for (size_t i = 0; i < TARGETS; ++i) {
        const int64_t got = call(t.code[i], t.arg[i]);
        if (got == t.expected[i]) bump(mine.originals[i]);
        else if (got == t.expected[i] + DETOUR_MARK) bump(mine.detoured[i]);
        else bump(mine.wrong);
      }
    }
    return 0;
  }

  // Every caller has made `calls` calls of every target of round r the given way.
  bool all_called(size_t r, bool detoured, uint64_t calls) const {
    for (const caller_counts& c : counts[r])
      for (size_t i = 0; i < TARGETS; ++i)
        if ((detoured ? c.detoured[i] : c.originals[i]).load() < calls) return false;
    return true;
  }
};

void build_round(round_targets* t, size_t round) {
  const code_buffer buffer;  // fresh memory each round; never freed, as hooks name it
  for (size_t i = 0; i < TARGETS; ++i) {
    const shape& s = SHAPES[i % (sizeof SHAPES / sizeof SHAPES[0])];
    const uint32_t value = static_cast<uint32_t>(round * 100 + i + 1);
    t->code[i] = buffer.at(i * STRIDE);
    s.write(t->code[i], value);
    t->arg[i] = static_cast<int64_t>(round * 1000 + 1);
    t->expected[i] = s.result(value, t->arg[i]);
    t->detour[i] = buffer.at(DETOURS + i * STRIDE);
    t->detour_slot[i] = write_detour(t->detour[i]);
  }
  FlushInstructionCache(GetCurrentProcess(), buffer.base(), 0x1000);
}
}  // namespace

TEST(Stress, HooksEnabledRoundAfterRoundWhileCallersRunAnswerEveryCall) {
  fail_fast_on_fault();
  // CTest runs each test in a process of its own; run together, the other one came first.
  const MH_STATUS initialized = MH_Initialize();
  ASSERT_TRUE(initialized == MH_OK || initialized == MH_ERROR_ALREADY_INITIALIZED) << initialized;
  static stress s;
  for (size_t r = 0; r < ROUNDS; ++r) build_round(&s.rounds[r], r);
  for (size_t i = 0; i < TARGETS; ++i)
    ASSERT_EQ(call(s.rounds[0].code[i], s.rounds[0].arg[i]), s.rounds[0].expected[i]) << "hand-assembled target " << i;

  HANDLE callers[CALLERS];
  for (HANDLE& h : callers) h = CreateThread(nullptr, 0, stress::caller, &s, 0, nullptr);
  for (size_t r = 0; r < ROUNDS; ++r) {
    s.current.store(r, std::memory_order_release);
    while (!s.all_called(r, false, CALLS_EACH_WAY)) Sleep(0);
    round_targets& t = s.rounds[r];
    for (size_t i = 0; i < TARGETS; ++i) {
      void* trampoline = nullptr;
      ASSERT_EQ(MH_CreateHook(t.code[i], t.detour[i], &trampoline), MH_OK) << r << "/" << i;
      memcpy(t.detour_slot[i], &trampoline, sizeof trampoline);
      ASSERT_EQ(MH_EnableHook(t.code[i]), MH_OK) << r << "/" << i;
    }
    while (!s.all_called(r, true, CALLS_EACH_WAY)) Sleep(0);
  }
  s.stop = true;
  WaitForMultipleObjects(CALLERS, callers, TRUE, INFINITE);

  uint64_t originals = 0, detoured = 0, wrong = 0;
  for (const auto& round : s.counts)
    for (const caller_counts& c : round) {
      for (size_t i = 0; i < TARGETS; ++i) {
        originals += c.originals[i];
        detoured += c.detoured[i];
      }
      wrong += c.wrong;
    }
  printf("%zu rounds of %zu hooks, %zu callers: %llu calls answered by the original, %llu by the detour, %llu wrong\n",
         ROUNDS, TARGETS, CALLERS, static_cast<unsigned long long>(originals),
         static_cast<unsigned long long>(detoured), static_cast<unsigned long long>(wrong));
  EXPECT_EQ(wrong, 0u);
  EXPECT_GE(originals, ROUNDS * TARGETS * CALLERS * CALLS_EACH_WAY);
  EXPECT_GE(detoured, ROUNDS * TARGETS * CALLERS * CALLS_EACH_WAY);
}
