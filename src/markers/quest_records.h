// Quest marker table: one record per usable marker of the world map's quest layer.
#pragma once
#include <cstdint>

constexpr int QUEST_RECORD_CAPACITY = 128;

struct QuestMarkerRecord {
  float marker_pos[2];       // x, y at the latest rebuild
  float shown_pos[2];        // x, y sent to the pak; survives rebuilds, moved by the compass
  char icon[48];             // "quest_<kind>_<colour>"
  char letter[2];            // "A".."Z" or empty
  char marker_key[96];       // "<quest>:<rest>" or empty
  char objective_name[48];
  int32_t marker_class;      // -1 when unreadable
  int32_t marker_number;     // -1 when unreadable
};

// In the engine's order. Rebuilt by the UI feed detour (UI thread), trimmed by completions
// and emptied on a save load (update thread).
extern QuestMarkerRecord quest_records[QUEST_RECORD_CAPACITY];
extern int32_t quest_count;

// A loaded save drops every record.
void clear_quest_records();
