// Times the key-binding search over at least 1 GiB of committed readable heap that lies
// below the engine's action map, against a plain 8-byte word sweep of the same memory
// (the same regions, up to where the search stopped), side by side in one run. The search
// probes and copies every page through the engine-memory reader; the sweep just reads.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench_support.h"
#include "core/engine.h"
#include "keys/action_map.h"

namespace {
constexpr int ROUNDS = 5;
constexpr int HEAP_MIB = 1280;  // in regions of 128 MiB: each one within the search's 256 MiB limit
constexpr char ACTIONS[] = "move_forward=w;close=escape;jump=space;open_apse_map_keyboard=m";

double seconds_since(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool searched(const MEMORY_BASIC_INFORMATION& region) {
  if (region.State != MEM_COMMIT || region.RegionSize > SEARCH_REGION_LIMIT) return false;
  return region.Protect == PAGE_READONLY || region.Protect == PAGE_READWRITE ||
         region.Protect == PAGE_EXECUTE_READWRITE;
}

// Every 8-byte word of the regions the search reads, below `end`, compared with the marker.
uint64_t sweep(uintptr_t marker, uintptr_t end, uint64_t* bytes) {
  uint64_t hits = 0;
  *bytes = 0;
  for (uintptr_t address = SEARCH_START; address < end;) {
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region)) break;
    const uintptr_t base = reinterpret_cast<uintptr_t>(region.BaseAddress);
    const uintptr_t next = base + region.RegionSize;
    if (searched(region)) {
      const uintptr_t stop = std::min(next, end);
      for (auto* word = reinterpret_cast<const volatile uint64_t*>(base); word < reinterpret_cast<const volatile uint64_t*>(stop); ++word) {
        hits += *word == marker;
      }
      *bytes += stop - base;
    }
    address = next;
  }
  return hits;
}

}  // namespace

int main() {
  HMODULE engine = load_stand_in_engine("keybind_bench");
  if (!engine) return 1;
  engine_base = reinterpret_cast<uintptr_t>(engine);
  auto lay_out = reinterpret_cast<int (*)(const char*, int)>(GetProcAddress(engine, "qz_action_map"));
  if (!lay_out || lay_out(ACTIONS, HEAP_MIB) != 0) {
    puts("keybind_bench: the engine could not lay out its heap and action map");
    return 1;
  }
  const uintptr_t marker = engine_base + ACTION_VTABLE_OFFSET;

  double search_s[ROUNDS], sweep_s[ROUNDS];
  action_search found;
  uint64_t swept_bytes = 0, hits = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    found = search_action_map(marker);
    search_s[round] = seconds_since(start);
    QueryPerformanceCounter(&start);
    hits = sweep(marker, found.stopped_at, &swept_bytes);
    sweep_s[round] = seconds_since(start);
  }
  if (!found.map_settled || !found.close_settled) {
    puts("keybind_bench: the search did not find the action map");
    return 1;
  }
  const double searched_gib = static_cast<double>(found.pages_read) * SEARCH_PAGE / (1u << 30);
  const double swept_gib = static_cast<double>(swept_bytes) / (1u << 30);
  const double search = median(search_s, ROUNDS), plain = median(sweep_s, ROUNDS);
  printf("memory read before the action map: search %.2f GiB in %llu pages of %llu regions, sweep %.2f GiB\n",
         searched_gib, static_cast<unsigned long long>(found.pages_read),
         static_cast<unsigned long long>(found.regions_read), swept_gib);
  printf("key search:        %8.1f ms  (%.2f GiB/s)\n", search * 1e3, searched_gib / search);
  printf("plain word sweep:  %8.1f ms  (%.2f GiB/s, %llu marker words)\n", plain * 1e3, swept_gib / plain,
         static_cast<unsigned long long>(hits));
  printf("search / sweep:    %8.2fx\n", search / plain);
  return 0;
}
