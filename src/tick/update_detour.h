// Update detour: everything that must run on the engine's update thread, once per frame.
#pragma once
#include <cstdint>

constexpr int32_t WARMUP_FRAMES = 90;            // frames 2..90 only run the engine's update
constexpr int32_t VERIFY_EVERY_FRAMES = 30;      // the System probe falls on multiples of 30
constexpr int32_t VERIFY_MAX_ATTEMPTS = 12;      // then the bridge is given up for good
constexpr int32_t VERIFY_LOGGED_FAILURES = 3;    // failures beyond these are silent
constexpr uint64_t PAK_REPORT_GRACE_MS = 5000;   // time the pak gets to define minimap_apply

// The update detour's own state. Update thread only: nothing else reads or writes it.
struct FrameState {
  int32_t frame = 0;  // the calls that found a lua_State, this one included: the frame number
  bool bridge_verified = false;
  int32_t verify_attempts = 0;
  bool verify_giveup_logged = false;
  uint64_t bridge_verified_time = 0;  // GetTickCount64 at the first success; 0 before
  bool asi_announced = false;
  bool pak_reported = false;
  int32_t menu_sent = -1;        // the last menu_open handed to the pak; -1 so the first body frame sends
  bool fresh_load_seen = false;  // minimap_freshload was set in the last body frame
};
extern FrameState frame_state;

uint64_t update_detour(void* engine_object, void* a2, void* a3, void* a4);
