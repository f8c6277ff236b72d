// Live positions: the quest record text, with markers at their live compass positions.
#include "markers/live_positions.h"

char quest_payload[QUEST_PAYLOAD_CAPACITY];
int32_t quest_payload_count;
std::atomic<int32_t> quest_dirty{0};

// Not built yet: the 50 ms refresh that moves records to their compass positions and
// publishes the quest text. Until then no quest text is ever published.
void refresh_quest_payload() {}
