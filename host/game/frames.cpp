// Frames: the game's frame loop at a steady rate, each frame a call of Update, and the clock.
#include <cstdint>

#include "game.h"

namespace game {
namespace {
// Set by host.fps; the frame step is the counter rate divided by it, so with a 10 MHz counter 60
// fps gives a step of 166666 ticks.
double frames_per_second = 60.0;
// Zero means no schedule yet: the next wait starts it at the current time, and host.fps zeroes it
// so a new rate starts fresh.
LARGE_INTEGER next_frame_at;

// Holds the frame rate steady: each frame starts 1/fps after the previous one.
void wait_for_frame_slot() {
  static LARGE_INTEGER clock_rate = [] {
    LARGE_INTEGER rate;
    QueryPerformanceFrequency(&rate);
    return rate;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (next_frame_at.QuadPart == 0) next_frame_at = now;
  const LONGLONG step = static_cast<LONGLONG>(clock_rate.QuadPart / frames_per_second);
  while (now.QuadPart < next_frame_at.QuadPart) {
    const LONGLONG ms = (next_frame_at.QuadPart - now.QuadPart) * 1000 / clock_rate.QuadPart;
    // Sleeps one millisecond short of the slot and then polls with Sleep(0), so a coarse timer
    // does not overshoot; with 5 ms left it sleeps 4.
    Sleep(ms > 1 ? static_cast<DWORD>(ms - 1) : 0);
    QueryPerformanceCounter(&now);
  }
  next_frame_at.QuadPart += step;
  if (now.QuadPart - next_frame_at.QuadPart > step * 4) next_frame_at = now;  // fell behind: no burst
}

int run_frame(lua_State* S) {
  auto frame = ENGINE_EXPORT(qz_frame);
  if (!frame) return luaL_error(S, "host.frame: the engine is not loaded");
  wait_for_frame_slot();
  pump_messages();
  if (frame() != 0) return luaL_error(S, "host.frame: Update was not answered with the engine's own result");
  return 0;
}

int h_frame(lua_State* S) { return run_frame(S); }

int h_frames(lua_State* S) {
  const lua_Integer n = luaL_checkinteger(S, 1);
  // A failing frame raises a Lua error, which ends the loop at that frame; n of zero or less runs
  // none.
  for (lua_Integer i = 0; i < n; ++i) run_frame(S);
  return 0;
}

int h_frame_number(lua_State* S) {
  auto number = ENGINE_EXPORT(qz_frame_number);
  // Answers 0 rather than an error when the engine is not loaded.
  lua_pushnumber(S, number ? static_cast<lua_Number>(number()) : 0);
  return 1;
}

int h_fps(lua_State* S) {
  frames_per_second = luaL_checknumber(S, 1);
  next_frame_at.QuadPart = 0;
  return 0;
}

int h_sleep(lua_State* S) {
  Sleep(static_cast<DWORD>(luaL_checkinteger(S, 1)));
  return 0;
}

int h_tick(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(GetTickCount64()));
  return 1;
}
}  // namespace

const luaL_Reg frame_functions[] = {
    {"frame", h_frame},
    {"frames", h_frames},
    {"frame_number", h_frame_number},
    {"fps", h_fps},
    {"sleep", h_sleep},
    {"tick", h_tick},
    {nullptr, nullptr}};
}  // namespace game
