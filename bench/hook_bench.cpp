// The hook module's costs, each beside its reference in one run:
//   - a call through a hook (relay, detour, trampoline) against a direct call of the same code;
//   - creating and enabling one hook while 0, 20 or 100 other threads spin or 100 sleep,
//     against the same hook with no thread of ours in the process, for a target whose
//     patched bytes are one instruction (the engine's prologues) and one whose are two.
// Linked with the hook module's wide tables: every enable needs a target never hooked before.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "hook/hook_api.h"

namespace {
using add_fn = int64_t (*)(int64_t, int64_t);

// mov [rsp+18h], rbx; lea rax, [rcx+rdx]; mov rbx, [rsp+18h]; ret: the engine's prologue,
// one instruction over the 5 patched bytes.
constexpr uint8_t ONE_INSTRUCTION[] = {0x48, 0x89, 0x5C, 0x24, 0x18, 0x48, 0x8D, 0x04, 0x11,
                                       0x48, 0x8B, 0x5C, 0x24, 0x18, 0xC3};
// push rbx; sub rsp, 20h; lea rax, [rcx+rdx]; add rsp, 20h; pop rbx; ret: two instructions
// over the patched bytes, so a thread may stand between them.
constexpr uint8_t TWO_INSTRUCTIONS[] = {0x53, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8D, 0x04, 0x11,
                                        0x48, 0x83, 0xC4, 0x20, 0x5B, 0xC3};
constexpr size_t TARGET_SPACING = 32;
constexpr size_t POOL_TARGETS = 6000;  // enables of one run, within the wide tables

add_fn original;
__attribute__((noinline)) int64_t detour(int64_t a, int64_t b) { return original(a, b); }
__attribute__((noinline)) int64_t enable_detour(int64_t a, int64_t b) { return a - b; }

bool hook_module_ready() {
  static const bool ready = [] {
    const MH_STATUS status = MH_Initialize();
    return status == MH_OK || status == MH_ERROR_ALREADY_INITIALIZED;
  }();
  return ready;
}

// Fresh copies of a function, one per enable, in one executable region.
struct TargetPool {
  uint8_t* code = nullptr;
  size_t used = 0;
  uint8_t* next(const uint8_t* function, size_t size) {
    if (!code)
      code = static_cast<uint8_t*>(
          VirtualAlloc(nullptr, POOL_TARGETS * TARGET_SPACING, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (!code || used == POOL_TARGETS) return nullptr;
    uint8_t* target = code + used++ * TARGET_SPACING;
    memcpy(target, function, size);
    FlushInstructionCache(GetCurrentProcess(), target, size);
    return target;
  }
};
TargetPool pool;
int thread_cap;  // other threads at most

void hooked_call(benchmark::State& state, bool through_hook) {
  static uint8_t* direct = pool.next(ONE_INSTRUCTION, sizeof ONE_INSTRUCTION);
  static uint8_t* hooked = [] {
    uint8_t* target = pool.next(ONE_INSTRUCTION, sizeof ONE_INSTRUCTION);
    void* trampoline = nullptr;
    if (!target || !hook_module_ready() || MH_CreateHook(target, reinterpret_cast<void*>(detour), &trampoline) != MH_OK ||
        MH_EnableHook(target) != MH_OK)
      return static_cast<uint8_t*>(nullptr);
    original = reinterpret_cast<add_fn>(trampoline);
    return target;
  }();
  if (!direct || !hooked) return state.SkipWithError("could not hook the function");
  add_fn volatile fn = reinterpret_cast<add_fn>(through_hook ? hooked : direct);
  if (fn(2, 3) != 5) return state.SkipWithError("wrong result");
  int64_t sum = 0;
  for (auto _ : state) sum += fn(sum, 1);
  benchmark::DoNotOptimize(sum);
}

enum class Others { none, busy, sleeping };

// Threads of ours that live through one repetition: spinning, or waiting on an event.
class OtherThreads {
 public:
  OtherThreads(Others kind, int count) : wake_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, kind] {
        if (kind == Others::sleeping) {
          WaitForSingleObject(wake_, INFINITE);
          return;
        }
        uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) ++spins;
        benchmark::DoNotOptimize(spins);
      });
    }
  }
  ~OtherThreads() {
    stop_.store(true);
    SetEvent(wake_);
    for (std::thread& thread : threads_) thread.join();
    CloseHandle(wake_);
  }

 private:
  std::atomic<bool> stop_{false};
  HANDLE wake_;
  std::vector<std::thread> threads_;
};

// create + enable of a hook on a target never hooked before. The hook module has no
// disable: each hook stays, and its slot with it.
void enable(benchmark::State& state, const uint8_t* function, size_t size, Others kind, int count) {
  if (!hook_module_ready()) return state.SkipWithError("MH_Initialize failed");
  std::vector<uint8_t*> targets;
  for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i) targets.push_back(pool.next(function, size));
  OtherThreads others(kind, count);
  size_t at = 0;
  for (auto _ : state) {
    uint8_t* target = targets[at++];
    void* trampoline = nullptr;
    if (!target || MH_CreateHook(target, reinterpret_cast<void*>(enable_detour), &trampoline) != MH_OK ||
        MH_EnableHook(target) != MH_OK)
      return state.SkipWithError("could not hook a fresh target");
  }
  state.counters["threads"] = count;
}

// Fixed iteration counts keep every run within the pool; the slow conditions take one.
void register_enables(const char* row, const uint8_t* function, size_t size) {
  const std::string base = row;
  auto add = [&](const std::string& name, Others kind, int wanted, int iterations) {
    const int count = std::min(wanted, thread_cap);
    auto* bench = benchmark::RegisterBenchmark(
                      name.c_str(), [=](benchmark::State& state) { enable(state, function, size, kind, count); })
                      ->Iterations(iterations)
                      ->UseRealTime()
                      ->Unit(benchmark::kMillisecond);
    // Frozen with 100 spinning threads an enable takes 8-50 s on two cores: three
    // repetitions keep the whole run within minutes.
    if (wanted >= 100 && kind == Others::busy) bench->Repetitions(3);
  };
  add(base + "/reference", Others::none, 0, 100);
  add(base + "_0_busy/plugin", Others::busy, 0, 100);
  add(base + "_20_busy/plugin", Others::busy, 20, 3);
  add(base + "_100_busy/plugin", Others::busy, 100, 1);
  add(base + "_100_sleeping/plugin", Others::sleeping, 100, 5);
}
}  // namespace

// --few_threads (the suite's smoke pass): at most 2 other threads, so the pass stays short
// and leaves the machine to the tests beside it; the enable rows then measure nothing real.
int few_threads(int& argc, char** argv) {
  int cap = 1000;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--few_threads") != 0) continue;
    cap = 2;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  return cap;
}

int main(int argc, char** argv) {
  thread_cap = few_threads(argc, argv);
  benchmark::RegisterBenchmark("hooked_call/plugin", hooked_call, true)->UseRealTime();
  benchmark::RegisterBenchmark("hooked_call/reference", hooked_call, false)->UseRealTime();
  register_enables("enable_one_instruction", ONE_INSTRUCTION, sizeof ONE_INSTRUCTION);
  register_enables("enable_two_instructions", TWO_INSTRUCTIONS, sizeof TWO_INSTRUCTIONS);
  return run_benchmarks(argc, argv);
}
