// Point-of-interest feed: the record text captured from the world map for the pak.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int POI_PAYLOAD_CAPACITY = 24576;  // count prefix plus the 24000-byte record text

// Written by the UI feed detour on the engine's UI thread: payload and count first, then
// poi_dirty by exchange. The update detour claims poi_dirty 1 -> 0 before it reads them,
// and clears poi_feed_captured on a save load; the auto-open run clears it as it starts.
extern char poi_payload[POI_PAYLOAD_CAPACITY];
extern int32_t poi_count;
extern std::atomic<int32_t> poi_dirty;          // 1: poi_payload not yet passed on
extern std::atomic<int32_t> poi_feed_captured;  // 1: a batch with records was seen
