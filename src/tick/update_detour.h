// Update detour: everything that must run on the engine's update thread, once per frame.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int32_t WARMUP_FRAMES = 90;            // frames 2..90 only run the engine's update
constexpr int32_t VERIFY_EVERY_FRAMES = 30;      // the System probe falls on multiples of 30
constexpr int32_t VERIFY_MAX_ATTEMPTS = 12;      // then the bridge is given up for good
constexpr int32_t VERIFY_LOGGED_FAILURES = 3;    // failures beyond these are silent
constexpr uint64_t PAK_REPORT_GRACE_MS = 5000;   // time the pak gets to define minimap_apply

// Update thread only, except frame_count.
extern std::atomic<int32_t> frame_count;  // calls that found a lua_State; after the increment: n
extern uint8_t bridge_verified;
extern int32_t verify_attempts;
extern uint8_t verify_giveup_logged;
extern uint64_t bridge_verified_time;  // GetTickCount64 at the first success; 0 before
extern uint8_t asi_announced;
extern uint8_t pak_reported;
extern int32_t menu_sent;  // last menu_open handed to the pak; -1 so the first body frame sends

uint64_t update_detour(void* engine_object, void* a2, void* a3, void* a4);
