// Live positions: the quest record text, with markers at their live compass positions.
#pragma once
#include <cstdint>

#include "markers/quest_records.h"

constexpr int QUEST_PAYLOAD_CAPACITY = 8192;
constexpr uint64_t QUEST_REFRESH_MS = 50;  // at most one quest text per 50 ms (49 waits, 50 runs)
constexpr int LIVE_POINT_CAPACITY = 64;    // live points taken from the compass per run
// Two compass markers closer than 6 map units are one marker seen twice.
constexpr double LIVE_POINT_SAME_SQUARED = 36.0;

// Update thread only: the refresh's own clock.
struct QuestTextState {
  uint64_t refresh_time;  // GetTickCount64 at the last run; 0 at load, so the first frame in the world runs
};
extern QuestTextState quest_text_state;

// A new quest text: "x,y,1,icon,letter" records joined by ";", and how many. `records` is
// null when no text was written; otherwise it stays valid until the next refresh, which
// only the update thread makes.
struct QuestText {
  const char* records;
  int32_t count;
};

// Once per frame, after finished objectives are drained: at most every 50 ms and never
// while a menu is shown, moves each quest record to the live compass marker of its class
// and number and returns the whole table as its record text.
QuestText refresh_quest_text();
