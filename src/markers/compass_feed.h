// Compass feed: the live type-3 compass marker objects, as the engine last fed them.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int COMPASS_CAPACITY = 64;

// Written by the UI feed detour on the engine's UI thread, emptied by the update detour on
// a save load, read by the live-position step on the update thread. Relaxed atomics: no
// order is promised between them, so whoever follows a pointer re-validates it first.
extern std::atomic<void*> compass_objects[COMPASS_CAPACITY];
extern std::atomic<int32_t> compass_count;

// A loaded save invalidates every captured marker.
void forget_compass_markers();
