// Hooks created, enabled and disabled round after round on fresh targets while threads call
// them at full speed, with every call counted on both sides: by the callers, from what each
// call answered, and by the code, in counters the target and the detour increment.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "code_buffer.h"
#include "hook/hook_api.h"

// The first bytes a hook replaces, and what undoes them before the ret.
struct prologue {
  const char* name;
  std::string_view enter;
  std::string_view leave;
  bool one_instruction;
};

// The engine's three prologues replace one instruction; the others several, where a caller
// can be stopped between two of them.
inline constexpr prologue STORE_RBX_AT_18{"StoreRbxAt18", {"\x48\x89\x5C\x24\x18", 5}, {}, true};
inline constexpr prologue STORE_RBX_AT_8{"StoreRbxAt8", {"\x48\x89\x5C\x24\x08", 5}, {}, true};
inline constexpr prologue STORE_RCX_AT_8{"StoreRcxAt8", {"\x48\x89\x4C\x24\x08", 5}, {}, true};
inline constexpr prologue FOUR_PUSHES{"FourPushes", {"\x53\x56\x57\x55", 4}, {"\x5D\x5F\x5E\x5B", 4}, false};
inline constexpr prologue FRAME_POINTER{"FramePointer", {"\x55\x48\x89\xE5", 4}, {"\x5D", 1}, false};

constexpr size_t COUNTING_FUNCTION_MAX = 32;
constexpr size_t COUNTING_DETOUR_SIZE = 40;

inline int32_t rel32_to(const void* from_next, const void* to) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(from_next));
}

// `enter`; lock inc qword [counter]; mov eax,value; `leave`; ret. The counter must lie within
// rel32 reach (the same allocation).
inline size_t write_counting_function(uint8_t* out, const prologue& p, const uint64_t* counter, uint32_t value) {
  size_t at = 0;
  memcpy(out, p.enter.data(), p.enter.size());
  at += p.enter.size();
  memcpy(out + at, "\xF0\x48\xFF\x05", 4);
  const int32_t rel = rel32_to(out + at + 8, counter);
  memcpy(out + at + 4, &rel, 4);
  at += 8;
  out[at] = 0xB8;
  memcpy(out + at + 1, &value, 4);
  at += 5;
  memcpy(out + at, p.leave.data(), p.leave.size());
  at += p.leave.size();
  out[at++] = 0xC3;
  return at;
}

// sub rsp,28h; lock inc qword [counter]; call [slot]; add rsp,28h; add rax,mark; ret; slot.
// Returns the slot, where the trampoline's address goes.
inline uint8_t* write_counting_detour(uint8_t* out, const uint64_t* counter, int32_t mark) {
  memcpy(out, "\x48\x83\xEC\x28\xF0\x48\xFF\x05", 8);
  const int32_t rel = rel32_to(out + 12, counter);
  memcpy(out + 8, &rel, 4);
  memcpy(out + 12, "\xFF\x15\x0E\x00\x00\x00\x48\x83\xC4\x28\x48\x05", 12);  // call [rip+0Eh]: the slot at 32
  memcpy(out + 24, &mark, 4);
  out[28] = 0xC3;
  return out + 32;
}

struct race_options {
  size_t rounds;
  size_t batch;  // hooks created, enabled and disabled each round, one after the other
  size_t callers;
  const prologue* const* prologues;  // hook h uses prologues[h % prologue_count]
  size_t prologue_count;
  bool disable;  // each round ends with MH_DisableHook on its hooks
  // Code that runs throughout on the targets' first page, called by a thread of its own.
  bool spin_on_the_page;

  size_t hooks() const { return rounds * batch; }
};

struct race_totals {
  uint64_t calls = 0;
  uint64_t detoured = 0;  // answered by the detour
  uint64_t wrong = 0;     // answered by neither
  uint64_t late = 0;      // begun after enabling returned (and ended before disabling began), answered by
                          // the original; or begun after disabling returned, answered by the detour
  uint64_t unmatched = 0;      // hooks whose code counters disagree with what the callers saw
  uint64_t spins = 0;          // turns of the code on the page
  uint64_t failed_status = 0;  // create, enable or disable not MH_OK
};

namespace race_detail {
constexpr int32_t DETOUR_MARK = 0x100000;
// 0 before enabling, 1 enabled, 2 disabled, 3 the calls that overlap disabling: begun
// enabled, ended after disabling began.
constexpr size_t PHASES = 4;
constexpr size_t ENABLED = 1, DISABLED = 2, DISABLING = 3;
constexpr size_t STOP = SIZE_MAX;
constexpr size_t SPIN_AT = 0xC00;  // on the targets' first page, after 0x60 targets
constexpr size_t MAX_HOOKS_WITH_SPIN = SPIN_AT / COUNTING_FUNCTION_MAX;
constexpr size_t DETOUR_STRIDE = 48;
static_assert(DETOUR_STRIDE >= COUNTING_DETOUR_SIZE);
// loop: lock inc qword [rcx]; cmp byte [rdx],0; je loop; ret
constexpr std::string_view SPIN_LOOP{"\xF0\x48\xFF\x01\x80\x3A\x00\x74\xF7\xC3", 10};

struct alignas(64) tally {
  std::unique_ptr<std::atomic<uint64_t>[]> originals, detoured;  // per hook and phase
  std::atomic<uint64_t> wrong{0};
};

struct race {
  race_options options;
  code_buffer code;
  uint64_t* counters;  // per hook: the original's runs, then the detour's
  std::unique_ptr<uint8_t*[]> targets, detours, slots;
  std::unique_ptr<uint32_t[]> values;
  std::unique_ptr<tally[]> tallies;
  std::atomic<size_t> state{0};  // round * PHASES + phase
  std::atomic<size_t> next_caller{0};
  std::atomic<uint64_t> spins{0};
  std::atomic<uint8_t> stop_spinning{0};

  static size_t pages(size_t bytes) { return (bytes + 0xFFF) & ~size_t{0xFFF}; }
  // Targets first (COUNTING_FUNCTION_MAX apart), a page apart the detours, then the counters.
  static size_t detour_base(size_t hooks) { return pages(hooks * COUNTING_FUNCTION_MAX) + 0x1000; }
  static size_t counter_base(size_t hooks) { return detour_base(hooks) + pages(hooks * DETOUR_STRIDE); }
  static size_t size_for(size_t hooks) { return counter_base(hooks) + pages(hooks * 2 * sizeof(uint64_t)); }

  explicit race(const race_options& o)
      : options(o), code(size_for(o.hooks())), targets(new uint8_t*[o.hooks()]), detours(new uint8_t*[o.hooks()]),
        slots(new uint8_t*[o.hooks()]), values(new uint32_t[o.hooks()]), tallies(new tally[o.callers]) {
    if (!code.base()) return;
    const size_t hooks = o.hooks();
    counters = reinterpret_cast<uint64_t*>(code.at(counter_base(hooks)));
    memset(counters, 0, hooks * 2 * sizeof(uint64_t));
    for (size_t h = 0; h < hooks; ++h) {
      values[h] = static_cast<uint32_t>(h * 7 + 3);
      targets[h] = code.at(h * COUNTING_FUNCTION_MAX);
      write_counting_function(targets[h], *o.prologues[h % o.prologue_count], &counters[2 * h], values[h]);
      detours[h] = code.at(detour_base(hooks) + h * DETOUR_STRIDE);
      slots[h] = write_counting_detour(detours[h], &counters[2 * h + 1], DETOUR_MARK);
    }
    if (o.spin_on_the_page) memcpy(code.at(SPIN_AT), SPIN_LOOP.data(), SPIN_LOOP.size());
    FlushInstructionCache(GetCurrentProcess(), code.base(), counter_base(hooks));
    for (size_t c = 0; c < o.callers; ++c) {
      tallies[c].originals.reset(new std::atomic<uint64_t>[hooks * PHASES]());
      tallies[c].detoured.reset(new std::atomic<uint64_t>[hooks * PHASES]());
    }
  }

  static void bump(std::atomic<uint64_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // Calls every target of the current round in turn, over and over.
  static DWORD WINAPI caller(void* arg) {
    auto* self = static_cast<race*>(arg);
    tally& mine = self->tallies[self->next_caller.fetch_add(1)];
    const size_t batch = self->options.batch;
    for (;;) {
      const size_t s = self->state.load(std::memory_order_acquire);
      if (s == STOP) return 0;
      for (size_t h = s / PHASES * batch, end = h + batch; h < end; ++h) {
        const int64_t got = call(self->targets[h]);
        const bool overlapped = s % PHASES == ENABLED && self->state.load(std::memory_order_acquire) != s;
        const size_t at = h * PHASES + (overlapped ? DISABLING : s % PHASES);
        if (got == self->values[h]) bump(mine.originals[at]);
        else if (got == int64_t{self->values[h]} + DETOUR_MARK) bump(mine.detoured[at]);
        else bump(mine.wrong);
      }
    }
  }

  static DWORD WINAPI spinner(void* arg) {
    auto* self = static_cast<race*>(arg);
    using spin_fn = void (*)(std::atomic<uint64_t>*, std::atomic<uint8_t>*);
    reinterpret_cast<spin_fn>(self->code.at(SPIN_AT))(&self->spins, &self->stop_spinning);
    return 0;
  }

  // Every hook of the round has had a call made in the phase.
  bool all_called(size_t s) const {
    const size_t round = s / PHASES, phase = s % PHASES;
    for (size_t h = round * options.batch; h < (round + 1) * options.batch; ++h) {
      uint64_t sum = 0;
      for (size_t c = 0; c < options.callers; ++c)
        sum += tallies[c].originals[h * PHASES + phase] + tallies[c].detoured[h * PHASES + phase];
      if (sum == 0) return false;
    }
    return true;
  }

  // Moves every caller to the next phase and waits until each target has been called in it.
  // The callers make millions of calls a second: spinning a while finds them without giving
  // up the core, which on a busy machine comes back only a time slice later.
  void enter(size_t s) {
    state.store(s, std::memory_order_release);
    for (int spins = 0; !all_called(s); ++spins)
      if (spins % 4096 == 4095) Sleep(0);
      else YieldProcessor();
  }

  void run(race_totals* totals) {
    HANDLE threads[16];
    size_t thread_count = 0;
    for (size_t c = 0; c < options.callers; ++c) threads[thread_count++] = CreateThread(nullptr, 0, caller, this, 0, nullptr);
    if (options.spin_on_the_page) threads[thread_count++] = CreateThread(nullptr, 0, spinner, this, 0, nullptr);
    for (size_t r = 0; r < options.rounds; ++r) {
      const size_t first = r * options.batch, end = first + options.batch;
      enter(r * PHASES);
      for (size_t h = first; h < end; ++h) {
        void* trampoline = nullptr;
        if (MH_CreateHook(targets[h], detours[h], &trampoline) != MH_OK) ++totals->failed_status;
        memcpy(slots[h], &trampoline, sizeof trampoline);
        if (MH_EnableHook(targets[h]) != MH_OK) ++totals->failed_status;
      }
      enter(r * PHASES + ENABLED);
      if (!options.disable) continue;
      state.store(r * PHASES + DISABLING, std::memory_order_release);
      for (size_t h = first; h < end; ++h)
        if (MH_DisableHook(targets[h]) != MH_OK) ++totals->failed_status;
      enter(r * PHASES + DISABLED);
    }
    state.store(STOP, std::memory_order_release);
    stop_spinning.store(1);
    WaitForMultipleObjects(static_cast<DWORD>(thread_count), threads, TRUE, INFINITE);
    for (size_t i = 0; i < thread_count; ++i) CloseHandle(threads[i]);
    count(totals);
  }

  void count(race_totals* totals) const {
    for (size_t h = 0; h < options.hooks(); ++h) {
      uint64_t originals = 0, detoured = 0;
      for (size_t c = 0; c < options.callers; ++c)
        for (size_t phase = 0; phase < PHASES; ++phase) {
          originals += tallies[c].originals[h * PHASES + phase];
          detoured += tallies[c].detoured[h * PHASES + phase];
          if (phase == ENABLED) totals->late += tallies[c].originals[h * PHASES + phase];
          if (phase == DISABLED) totals->late += tallies[c].detoured[h * PHASES + phase];
        }
      // Every call runs the original's body once, straight or through the trampoline, and
      // the detour's once if it answered.
      if (counters[2 * h] != originals + detoured || counters[2 * h + 1] != detoured) ++totals->unmatched;
      totals->calls += originals + detoured;
      totals->detoured += detoured;
    }
    for (size_t c = 0; c < options.callers; ++c) totals->wrong += tallies[c].wrong;
    totals->spins = spins;
  }
};
}  // namespace race_detail

inline race_totals run_race(const race_options& options) {
  race_totals totals;
  race_detail::race race(options);
  if (!race.code.base() || options.callers > 15 ||
      (options.spin_on_the_page && options.hooks() > race_detail::MAX_HOOKS_WITH_SPIN)) {
    ++totals.failed_status;
    return totals;
  }
  race.run(&totals);
  printf("%zu rounds of %zu hooks, %zu callers: %llu calls, %llu detoured, %llu wrong, %llu late, %llu hooks unmatched, "
         "%llu spins\n",
         options.rounds, options.batch, options.callers, static_cast<unsigned long long>(totals.calls),
         static_cast<unsigned long long>(totals.detoured), static_cast<unsigned long long>(totals.wrong),
         static_cast<unsigned long long>(totals.late), static_cast<unsigned long long>(totals.unmatched),
         static_cast<unsigned long long>(totals.spins));
  return totals;
}
