// Quest marker table: one record per usable marker of the world map's quest layer.
#include "markers/quest_records.h"

#include <cstdio>
#include <cstring>

#include "core/exclusive.h"
#include "markers/map_position.h"
#include "markers/ui_array.h"

namespace {
// The table and its lock: every access holds the lock, and only this file takes it.
QuestTable table;
SRWLOCK table_lock = SRWLOCK_INIT;

// Indexed by the engine's marker class 0..5; any other class is "none".
constexpr const char* MARKER_COLOURS[] = {"red", "yellow", "blue", "orange", "pink", "violet"};
constexpr int MARKER_CLASSES = sizeof MARKER_COLOURS / sizeof MARKER_COLOURS[0];
constexpr char NO_COLOUR[] = "none";
constexpr char ACTIVITY[] = "activity";

// One batch at a time in the scratch table (static: too large for an engine thread's stack).
SRWLOCK rebuild_lock = SRWLOCK_INIT;
QuestMarkerRecord scratch[QUEST_RECORD_CAPACITY];

const char* quest_kind(const char* label, int32_t marker_class) {
  const bool colour_known = marker_class >= 0 && marker_class < MARKER_CLASSES;
  if (colour_known && marker_class >= 3) return ACTIVITY;  // orange, pink, violet
  if (strcmp(label, "Main") == 0) return "main";
  if (strcmp(label, "Side") == 0) return "side";
  // Racing keeps its kind only in red or without a colour.
  if (strcmp(label, "Racing") == 0 && (!colour_known || marker_class == 0)) return "racing";
  return ACTIVITY;
}

void read_text(region_cache& cache, const char* object, size_t offset, char* out, size_t capacity) {
  out[0] = '\0';
  const char* text = nullptr;
  if (read_field(cache, object, offset, &text)) guarded_copy(text, out, capacity);
}

// A usable marker as a new record; false when it is unreadable or off the map.
bool read_marker(region_cache& cache, const char* object, QuestMarkerRecord* record) {
  float x = 0, y = 0;
  if (!object || !readable(cache, object, QUEST_MARKER_PROBE) || !read_field(cache, object, QUEST_MARKER_X, &x) ||
      !read_field(cache, object, QUEST_MARKER_Y, &y) || !on_map(x, y))
    return false;
  *record = QuestMarkerRecord{};
  record->marker_pos[0] = record->shown_pos[0] = x;
  record->marker_pos[1] = record->shown_pos[1] = y;

  char label[QUEST_LABEL_CAPACITY];
  read_text(cache, object, QUEST_MARKER_LABEL, label, sizeof label);
  if (!read_field(cache, object, QUEST_MARKER_CLASS, &record->marker_class)) record->marker_class = -1;
  quest_icon(label, record->marker_class, record->icon);

  uint32_t number = 0;
  if (read_field(cache, object, QUEST_MARKER_NUMBER, &number)) {
    record->marker_number = static_cast<int32_t>(number);
    if (number <= QUEST_LAST_LETTERED_NUMBER) record->letter[0] = static_cast<char>('A' + number % 26);
  } else {
    record->marker_number = -1;
  }

  uintptr_t key = 0;
  // A key pointer that is no plausible pointer is no key.
  if (read_field(cache, object, QUEST_MARKER_KEY, &key) && plausible_pointer(key))
    guarded_copy(reinterpret_cast<const char*>(key), record->marker_key, sizeof record->marker_key);
  read_text(cache, object, QUEST_MARKER_OBJECTIVE, record->objective_name, sizeof record->objective_name);
  return true;
}

// The current record a new one replaces: the first unclaimed one with its key, or for a
// keyless marker the nearest unclaimed one within the radius (the earliest on a tie).
int carry_over_match(const QuestMarkerRecord& fresh, const bool (&claimed)[QUEST_RECORD_CAPACITY]) {
  if (fresh.marker_key[0]) {
    for (int i = 0; i < table.count; ++i)
      if (!claimed[i] && strcmp(table.records[i].marker_key, fresh.marker_key) == 0) return i;
    return -1;
  }
  int best = -1;
  double best_distance = QUEST_CARRY_OVER_RADIUS_SQUARED;
  for (int i = 0; i < table.count; ++i) {
    if (claimed[i]) continue;
    const float(&previous)[2] = table.records[i].marker_pos;
    const double distance = squared_distance(previous[0], previous[1], fresh.marker_pos[0], fresh.marker_pos[1]);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// Table lock held. Each live point takes the nearest unclaimed record of its class and
// number (the earliest on a tie); a point that matches none moves nothing.
void move_records(const QuestLivePoint* points, int count) {
  bool claimed[QUEST_RECORD_CAPACITY] = {};
  for (int p = 0; p < count; ++p) {
    const QuestLivePoint& point = points[p];
    int best = -1;
    double best_distance = LIVE_POINT_NO_LIMIT_SQUARED;
    for (int r = 0; r < table.count && r < QUEST_RECORD_CAPACITY; ++r) {
      const QuestMarkerRecord& record = table.records[r];
      if (claimed[r] || record.marker_class != point.marker_class || record.marker_number != point.marker_number)
        continue;
      const double distance = squared_distance(record.shown_pos[0], record.shown_pos[1], point.x, point.y);
      if (distance < best_distance) {
        best = r;
        best_distance = distance;
      }
    }
    if (best < 0) continue;
    table.records[best].shown_pos[0] = point.x;
    table.records[best].shown_pos[1] = point.y;
    claimed[best] = true;
  }
}

// Table lock held.
int take_shown_records(ShownQuestRecord (&shown)[QUEST_RECORD_CAPACITY]) {
  const int count = table.count < 0 ? 0 : table.count < QUEST_RECORD_CAPACITY ? table.count : QUEST_RECORD_CAPACITY;
  for (int i = 0; i < count; ++i) {
    const QuestMarkerRecord& record = table.records[i];
    ShownQuestRecord& out = shown[i];
    out.x = record.shown_pos[0];
    out.y = record.shown_pos[1];
    memcpy(out.icon, record.icon, sizeof out.icon);
    memcpy(out.letter, record.letter, sizeof out.letter);
    out.icon[sizeof out.icon - 1] = out.letter[sizeof out.letter - 1] = '\0';
  }
  return count;
}
}  // namespace

void quest_icon(const char* label, int32_t marker_class, char (&icon)[QUEST_ICON_CAPACITY]) {
  const bool colour_known = marker_class >= 0 && marker_class < MARKER_CLASSES;
  snprintf(icon, sizeof icon, "quest_%s_%s", quest_kind(label, marker_class),
           colour_known ? MARKER_COLOURS[marker_class] : NO_COLOUR);
}

void rebuild_quest_records(region_cache& cache, const void* array_descriptor) {
  ui_array array;
  if (!read_ui_array(cache, array_descriptor, QUEST_FEED_MAX_ELEMENTS, &array)) return;
  exclusive building(rebuild_lock);
  int32_t count = 0;
  for (size_t i = 0; i < array.count && count < QUEST_RECORD_CAPACITY; ++i) {
    if (read_marker(cache, ui_element_object(cache, array, i, UI_ELEMENT_SECOND), &scratch[count])) ++count;
  }

  // The engine is read without the lock; the table is only matched and replaced under it.
  exclusive held(table_lock);
  bool claimed[QUEST_RECORD_CAPACITY] = {};
  for (int32_t i = 0; i < count; ++i) {
    const int match = carry_over_match(scratch[i], claimed);
    if (match < 0) continue;
    claimed[match] = true;
    scratch[i].shown_pos[0] = table.records[match].shown_pos[0];
    scratch[i].shown_pos[1] = table.records[match].shown_pos[1];
  }
  memcpy(table.records, scratch, count * sizeof scratch[0]);
  table.count = count;
}

void clear_quest_records() {
  exclusive held(table_lock);
  table.count = 0;
}

bool remove_first_quest_record(quest_record_test matches, const void* context,
                               char (&removed_key)[QUEST_KEY_CAPACITY]) {
  exclusive held(table_lock);
  for (int i = 0; i < table.count && i < QUEST_RECORD_CAPACITY; ++i) {
    const QuestMarkerRecord& record = table.records[i];
    if (!matches(record, context)) continue;
    memcpy(removed_key, record.marker_key, sizeof removed_key);
    removed_key[sizeof removed_key - 1] = '\0';
    memmove(&table.records[i], &table.records[i + 1], (table.count - i - 1) * sizeof table.records[0]);
    --table.count;
    return true;
  }
  return false;
}

int move_shown_positions(const QuestLivePoint* points, int count, ShownQuestRecord (&shown)[QUEST_RECORD_CAPACITY]) {
  exclusive held(table_lock);
  move_records(points, count);
  return take_shown_records(shown);
}

quest_table_access::quest_table_access() : table(::table) { AcquireSRWLockExclusive(&table_lock); }
quest_table_access::~quest_table_access() { ReleaseSRWLockExclusive(&table_lock); }
