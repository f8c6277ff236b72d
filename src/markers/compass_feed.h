// Compass feed: the live type-3 compass marker objects, as the engine last fed them.
#pragma once
#include <cstdint>

constexpr int COMPASS_CAPACITY = 64;

// Plain shared memory: every pointer is re-validated by whoever follows it.
extern void* compass_objects[COMPASS_CAPACITY];
extern int32_t compass_count;

// A loaded save invalidates every captured marker.
void forget_compass_markers();
