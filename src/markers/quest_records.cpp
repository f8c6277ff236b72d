// Quest marker table: one record per usable marker of the world map's quest layer.
#include "markers/quest_records.h"

// The "QuestMarkers" rebuild is not built yet, so the table stays empty.
QuestMarkerRecord quest_records[QUEST_RECORD_CAPACITY];
int32_t quest_count;

void clear_quest_records() { quest_count = 0; }
