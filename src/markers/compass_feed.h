// Compass feed: the live type-3 compass marker objects, as the engine last fed them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/engine_memory.h"

constexpr int COMPASS_CAPACITY = 64;

// An engine compass marker object (the first 8 bytes of each "CompassMarkers" element).
constexpr size_t COMPASS_OBJECT_PROBE = 72;  // bytes that must be readable before its type is read
constexpr size_t COMPASS_OBJECT_TYPE = 0x3c;  // i32
constexpr int32_t COMPASS_QUEST_TYPE = 3;     // the only type captured
// Read again by the live positions, from the whole object as it is at that moment.
constexpr size_t COMPASS_OBJECT_LIVE_PROBE = 96;  // bytes read in one piece: type, position, owner
constexpr size_t COMPASS_OBJECT_X = 0x40;         // f32 map x
constexpr size_t COMPASS_OBJECT_Y = 0x44;         // f32 map y
constexpr size_t COMPASS_OBJECT_CLASS = 0x58;     // i32: marker_class of the quest marker it follows
constexpr size_t COMPASS_OBJECT_NUMBER = 0x5c;    // i32: marker_number of that quest marker

// Written by the UI feed detour on the engine's UI thread, emptied by the update detour on
// a save load, read by the live-position step on the update thread. Relaxed atomics: no
// order is promised between them, so whoever follows a pointer re-validates it first.
extern std::atomic<void*> compass_objects[COMPASS_CAPACITY];
extern std::atomic<int32_t> compass_count;

// A "CompassMarkers" batch: keeps its first 64 readable objects of type 3, in the engine's
// order. A malformed or oversized batch leaves the last capture in place. Every batch counts
// in compass_feeds_seen, whatever it holds.
void capture_compass_markers(region_cache& cache, const void* array_descriptor);

// How many "CompassMarkers" batches the engine has fed so far. It feeds the compass only
// while the world is shown, so a count grown since some moment means the player has been
// back in the world since then. Counted by the UI feed detour (atomic), read on any thread.
uint32_t compass_feeds_seen();

// A loaded save invalidates every captured marker.
void forget_compass_markers();
