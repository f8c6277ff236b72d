// Times the engine-memory reader's probes side by side in one run: a probe answered from
// a caller's cached region, an uncached probe (one VirtualQuery), and IsBadReadPtr, all on
// readable memory; then a probed 8-byte read against a plain one. Prints ratios.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/engine_memory.h"

namespace {
constexpr int ROUNDS = 9;
constexpr int CALLS = 200000;
char object[256];

template <typename Probe>
double ns_per_call(Probe probe) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  int hits = 0;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < CALLS; ++i) hits += probe(object + (i & 127));
  QueryPerformanceCounter(&stop);
  if (hits == 42) puts("");  // keeps the calls from being dropped as unused
  return (stop.QuadPart - start.QuadPart) * 1e9 / frequency.QuadPart / CALLS;
}

template <typename Probe>
double best_of(Probe probe) {
  double best = 1e18;
  for (int round = 0; round < ROUNDS; ++round) best = std::min(best, ns_per_call(probe));
  return best;
}
}  // namespace

int main() {
  memset(object, 1, sizeof object);
  region_cache cache;
  const double plain = best_of([](const char* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return static_cast<int>(v & 1);
  });
  const double cached_read = best_of([&](const char* p) {
    uint64_t v = 0;
    return read_engine_value(cache, p, &v) ? static_cast<int>(v & 1) : 0;
  });
  const double cached = best_of([&](const char* p) { return readable(cache, p, 8) ? 1 : 0; });
  const double uncached = best_of([](const char* p) { return readable(p, 8) ? 1 : 0; });
  const double bad_read_ptr = best_of([](const char* p) { return IsBadReadPtr(p, 8) ? 0 : 1; });

  printf("probe, cached region:   %8.1f ns\n", cached);
  printf("probe, one VirtualQuery:%8.1f ns  (%.1fx the cached probe)\n", uncached, uncached / cached);
  printf("IsBadReadPtr:           %8.1f ns  (%.1fx the cached probe)\n", bad_read_ptr, bad_read_ptr / cached);
  printf("8-byte read, probed and fault-proof: %.1f ns  (%.1fx a plain read of %.1f ns)\n", cached_read,
         cached_read / plain, plain);
  return 0;
}
