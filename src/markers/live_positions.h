// Live positions: the quest record text, with markers at their live compass positions.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int QUEST_PAYLOAD_CAPACITY = 8192;
constexpr uint64_t QUEST_REFRESH_MS = 50;  // at most one quest text per 50 ms (49 waits, 50 runs)
constexpr int LIVE_POINT_CAPACITY = 64;    // live points taken from the compass per run
// Two compass markers closer than 6 map units are one marker seen twice.
constexpr double LIVE_POINT_SAME_SQUARED = 36.0;
// A live point moves the nearest record of its class and number, however far: a distance
// every map position stays below.
constexpr double LIVE_POINT_NO_LIMIT_SQUARED = 1.0e18;

// Update thread only: filled by refresh_quest_payload and read by the update detour right
// after it, in the same frame, once it has claimed quest_dirty 1 -> 0.
extern char quest_payload[QUEST_PAYLOAD_CAPACITY];
extern int32_t quest_payload_count;
extern std::atomic<int32_t> quest_dirty;
// GetTickCount64 at the last run; 0 at load, so the first frame in the world runs.
extern uint64_t quest_refresh_time;

// Once per frame, after finished objectives are drained: at most every 50 ms and never
// while a menu is shown, moves each quest record to the live compass marker of its class
// and number and publishes the whole table as "x,y,1,icon,letter" records joined by ";".
void refresh_quest_payload();
