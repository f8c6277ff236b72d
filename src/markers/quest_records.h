// Quest marker table: one record per usable marker of the world map's quest layer.
#pragma once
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

// The table, in the engine's order. It lives in quest_records.cpp with its lock, and only
// the calls below change or read it: rebuilt by the UI feed detour (UI thread); trimmed by
// completions, emptied on a save load, moved to live positions and read for the quest
// text (update thread). Each call holds the lock for bounded work only, never around a
// call into the pak or a log line, so no caller sees a table half-written.
struct QuestTable {
  QuestMarkerRecord records[QUEST_RECORD_CAPACITY];
  int32_t count;
};

// A "QuestMarkers" batch replaces the table with its usable markers, each keeping the
// shown position of the record it replaces.
void rebuild_quest_records(region_cache& cache, const void* array_descriptor);

// "quest_<kind>_<colour>" for a label text and a class (-1: unreadable).
void quest_icon(const char* label, int32_t marker_class, char (&icon)[QUEST_ICON_CAPACITY]);

// A loaded save drops every record.
void clear_quest_records();

// Removes the first record for which matches(record, context) holds, closing the gap, and
// puts its key into removed_key. `matches` runs under the table's lock: it only compares.
using quest_record_test = bool (*)(const QuestMarkerRecord& record, const void* context);
bool remove_first_quest_record(quest_record_test matches, const void* context,
                               char (&removed_key)[QUEST_KEY_CAPACITY]);

// A quest marker's live position on the compass, for the record of its class and number.
struct QuestLivePoint {
  float x, y;
  int32_t marker_class, marker_number;
};
// What the quest text shows of one record.
struct ShownQuestRecord {
  float x, y;
  char icon[QUEST_ICON_CAPACITY];
  char letter[sizeof(QuestMarkerRecord::letter)];
};
// A live point moves the record of its class and number it is nearest to, however far.
constexpr double LIVE_POINT_NO_LIMIT_SQUARED = 1.0e18;  // a distance every map position stays below

// In one hold of the lock: each live point, in order, moves the shown position of the
// nearest record of its class and number not yet moved (the earliest on a tie; a point
// that matches none moves nothing); then what the text shows of every record is copied
// into `shown` in table order. Returns the number of records copied.
int move_shown_positions(const QuestLivePoint* points, int count, ShownQuestRecord (&shown)[QUEST_RECORD_CAPACITY]);

// The whole table under its lock while the scope lives: for tests and benchmarks that set
// it up or look at it. The plug-in's own code uses only the calls above.
class quest_table_access {
 public:
  quest_table_access();
  ~quest_table_access();
  quest_table_access(const quest_table_access&) = delete;
  quest_table_access& operator=(const quest_table_access&) = delete;
  QuestTable& table;
};
