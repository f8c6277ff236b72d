// Live positions: the quest record text, with markers at their live compass positions.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int QUEST_PAYLOAD_CAPACITY = 8192;

// Filled on the update thread; the update detour claims quest_dirty 1 -> 0 before reading.
extern char quest_payload[QUEST_PAYLOAD_CAPACITY];
extern int32_t quest_payload_count;
extern std::atomic<int32_t> quest_dirty;

// Once per frame, after finished objectives are drained.
void refresh_quest_payload();
