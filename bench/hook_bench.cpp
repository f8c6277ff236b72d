// Times a hooked call (relay, detour, trampoline, back) against a direct call of an
// identical function, side by side in one run, and prints the ratio.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hook/hook_api.h"

namespace {
using add_fn = int64_t (*)(int64_t, int64_t);

// mov [rsp+18h], rbx; lea rax, [rcx+rdx]; mov rbx, [rsp+18h]; ret: the engine's prologue.
constexpr uint8_t FUNCTION[] = {0x48, 0x89, 0x5C, 0x24, 0x18, 0x48, 0x8D, 0x04, 0x11,
                                0x48, 0x8B, 0x5C, 0x24, 0x18, 0xC3};
constexpr int ROUNDS = 15;
constexpr int CALLS = 2000000;

add_fn original;

__attribute__((noinline)) int64_t detour(int64_t a, int64_t b) { return original(a, b); }

double ns_per_call(add_fn volatile& fn) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  int64_t sum = 0;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < CALLS; ++i) sum += fn(i, 1);
  QueryPerformanceCounter(&stop);
  // Keeps the calls from being dropped as unused.
  if (sum == 42) puts("");
  return (stop.QuadPart - start.QuadPart) * 1e9 / frequency.QuadPart / CALLS;
}
}  // namespace

int main() {
  auto* code = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  if (!code) return 1;
  memcpy(code, FUNCTION, sizeof FUNCTION);
  memcpy(code + 0x40, FUNCTION, sizeof FUNCTION);
  add_fn volatile direct = reinterpret_cast<add_fn>(code);
  add_fn volatile hooked = reinterpret_cast<add_fn>(code + 0x40);

  void* trampoline = nullptr;
  if (MH_Initialize() != MH_OK || MH_CreateHook(code + 0x40, reinterpret_cast<void*>(detour), &trampoline) != MH_OK ||
      MH_EnableHook(code + 0x40) != MH_OK) {
    puts("hook_bench: could not hook the function");
    return 1;
  }
  original = reinterpret_cast<add_fn>(trampoline);
  if (hooked(2, 3) != 5 || direct(2, 3) != 5) {
    puts("hook_bench: wrong result");
    return 1;
  }

  // Alternating rounds so both sides see the same machine load; medians drop outliers.
  double direct_ns[ROUNDS], hooked_ns[ROUNDS];
  for (int r = 0; r < ROUNDS; ++r) {
    direct_ns[r] = ns_per_call(direct);
    hooked_ns[r] = ns_per_call(hooked);
  }
  std::sort(direct_ns, direct_ns + ROUNDS);
  std::sort(hooked_ns, hooked_ns + ROUNDS);
  const double d = direct_ns[ROUNDS / 2], h = hooked_ns[ROUNDS / 2];
  printf("direct %.2f ns/call, hooked %.2f ns/call, hooked/direct %.2f\n", d, h, h / d);
  return 0;
}
