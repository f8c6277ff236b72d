// Quest marker table: one record per usable marker of the world map's quest layer.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/engine_memory.h"

constexpr int QUEST_RECORD_CAPACITY = 128;
constexpr size_t QUEST_FEED_MAX_ELEMENTS = 400;  // a longer "QuestMarkers" batch is left alone

// An engine quest marker (the second 8 bytes of each "QuestMarkers" element).
constexpr size_t QUEST_MARKER_PROBE = 76;  // bytes that must be readable before any field is read
constexpr size_t QUEST_MARKER_KEY = 0x18;        // pointer: "<quest>:<rest>"
constexpr size_t QUEST_MARKER_OBJECTIVE = 0x28;  // pointer: objective name
constexpr size_t QUEST_MARKER_LABEL = 0x30;      // pointer: "Main", "Side", "Racing" or other
constexpr size_t QUEST_MARKER_CLASS = 0x3c;      // i32, 0..5: the colour
constexpr size_t QUEST_MARKER_NUMBER = 0x40;     // u32: the letter
constexpr size_t QUEST_MARKER_X = 0x44;          // f32
constexpr size_t QUEST_MARKER_Y = 0x48;          // f32
// A key pointer outside this range is no pointer to a text.
constexpr uintptr_t QUEST_KEY_POINTER_MIN = 0x10001;
constexpr uintptr_t QUEST_KEY_POINTER_MAX = 0x7FFFFFFFFFFE;

constexpr size_t QUEST_LABEL_CAPACITY = 24;
constexpr size_t QUEST_ICON_CAPACITY = 48;
constexpr size_t QUEST_KEY_CAPACITY = 96;
constexpr size_t QUEST_OBJECTIVE_CAPACITY = 48;
constexpr uint32_t QUEST_LAST_LETTERED_NUMBER = 99999;
// A keyless marker takes over the position of a record closer than 50 map units.
constexpr double QUEST_CARRY_OVER_RADIUS_SQUARED = 2500.0;

struct QuestMarkerRecord {
  float marker_pos[2];  // x, y at the latest rebuild
  float shown_pos[2];   // x, y sent to the pak; survives rebuilds, moved by the compass
  char icon[QUEST_ICON_CAPACITY];  // "quest_<kind>_<colour>"
  char letter[2];                  // "A".."Z" or empty
  char marker_key[QUEST_KEY_CAPACITY];  // "<quest>:<rest>" or empty
  char objective_name[QUEST_OBJECTIVE_CAPACITY];
  int32_t marker_class;   // -1 when unreadable
  int32_t marker_number;  // -1 when unreadable
};

// In the engine's order. Rebuilt by the UI feed detour (UI thread); trimmed by completions,
// emptied on a save load, moved to live positions and read for the quest text (update
// thread). Every access holds quest_table_lock (an `exclusive` scope), only for bounded
// work and never around a call into the pak or a log line, so no reader sees a table
// half-written.
extern QuestMarkerRecord quest_records[QUEST_RECORD_CAPACITY];
extern int32_t quest_count;
extern SRWLOCK quest_table_lock;

// A "QuestMarkers" batch replaces the table with its usable markers, each keeping the
// shown position of the record it replaces.
void rebuild_quest_records(region_cache& cache, const void* array_descriptor);

// "quest_<kind>_<colour>" for a label text and a class (-1: unreadable).
void quest_icon(const char* label, int32_t marker_class, char (&icon)[QUEST_ICON_CAPACITY]);

// A loaded save drops every record.
void clear_quest_records();
