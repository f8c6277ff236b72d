// Times one steady-state frame through the update detour (verified, announced, nothing
// dirty, no key change) against the bare engine Update, side by side in one run, and
// counts the calls the detour makes through the four Lua entry points per frame.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench_support.h"
#include "core/engine.h"
#include "core/log.h"
#include "tick/update_detour.h"
#include "lua_traffic.h"

namespace {
using lua_traffic::ARG2;
using lua_traffic::ARG3;
using lua_traffic::ARG4;
using lua_traffic::traffic;
constexpr int ROUNDS = 15;
constexpr int FRAMES_PER_ROUND = 2000;
constexpr int STEADY_FROM_FRAME = 130;  // past the warm-up, the probe on 120 and the first body frame

// A pak that defines every function the detour may call and does nothing in them.
constexpr char QUIET_PAK[] = R"lua(
for _, name in ipairs{"minimap_asi", "minimap_apply", "minimap_apply_poi", "minimap_menu", "minimap_ui",
                      "minimap_ack_load", "minimap_loadcfg"} do
  _G[name] = function() end
end
)lua";

void* engine_object;

double ns_per_frame(update_fn update) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  uint64_t sum = 0;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < FRAMES_PER_ROUND; ++i) sum += update(engine_object, ARG2, ARG3, ARG4);
  QueryPerformanceCounter(&stop);
  if (sum == 42) puts("");  // keeps the calls from being dropped as unused
  return (stop.QuadPart - start.QuadPart) * 1e9 / frequency.QuadPart / FRAMES_PER_ROUND;
}

}  // namespace

int main() {
  HMODULE engine = load_stand_in_engine("tick_bench");
  if (!engine) return 1;
  engine_base = reinterpret_cast<uintptr_t>(engine);
  resolve_lua_functions();
  orig_update = reinterpret_cast<update_fn>(engine_address(engine_offset::Update));
  engine_object = reinterpret_cast<void* (*)()>(GetProcAddress(engine, "qz_engine_object"))();
  const auto run_lua = reinterpret_cast<int (*)(const char*, char*, int)>(GetProcAddress(engine, "qz_run_lua"));
  run_lua(QUIET_PAK, nullptr, 0);
  snprintf(log_path, sizeof log_path, "tick_bench.log");

  lua_traffic::count_calls();

  while (frame_count.load() < STEADY_FROM_FRAME) update_detour(engine_object, ARG2, ARG3, ARG4);
  if (!bridge_verified || !asi_announced || !pak_reported) {
    puts("tick_bench: the detour never reached its steady state");
    return 1;
  }

  // Lua traffic of steady frames, one frame at a time, so a 2 s settings poll shows apart.
  int64_t least = INT64_MAX, most = 0;
  const lua_traffic::Traffic before = traffic;
  for (int i = 0; i < FRAMES_PER_ROUND; ++i) {
    const int64_t at = traffic.total();
    update_detour(engine_object, ARG2, ARG3, ARG4);
    least = std::min(least, traffic.total() - at);
    most = std::max(most, traffic.total() - at);
  }
  lua_traffic::Traffic steady;
  steady.getfield = traffic.getfield - before.getfield;
  steady.type = traffic.type - before.type;
  steady.pushstring = traffic.pushstring - before.pushstring;
  steady.pcall = traffic.pcall - before.pcall;
  const double per_frame = static_cast<double>(steady.total()) / FRAMES_PER_ROUND;

  double bare[ROUNDS], detoured[ROUNDS];
  for (int round = 0; round < ROUNDS; ++round) {
    bare[round] = ns_per_frame(orig_update);
    detoured[round] = ns_per_frame(update_detour);
  }
  const double bare_ns = median(bare, ROUNDS), detoured_ns = median(detoured, ROUNDS);
  printf("bare Update:        %8.0f ns/frame\n", bare_ns);
  printf("through the detour: %8.0f ns/frame\n", detoured_ns);
  printf("ratio:              %8.2fx\n", detoured_ns / bare_ns);
  printf("Lua calls per steady frame: %.2f on average, %lld to %lld "
         "(getfield %lld, type %lld, pushstring %lld, pcall %lld over %d frames)\n",
         per_frame, static_cast<long long>(least), static_cast<long long>(most),
         static_cast<long long>(steady.getfield), static_cast<long long>(steady.type),
         static_cast<long long>(steady.pushstring), static_cast<long long>(steady.pcall), FRAMES_PER_ROUND);
  return 0;
}
