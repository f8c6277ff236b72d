// Live positions: the quest record text, with markers at their live compass positions.
#include "markers/live_positions.h"

#include <windows.h>

#include <cstring>

#include "core/engine_memory.h"
#include "core/exclusive.h"
#include "markers/call_function_detour.h"
#include "markers/compass_feed.h"
#include "markers/map_position.h"
#include "markers/marker_text.h"
#include "markers/quest_records.h"

char quest_payload[QUEST_PAYLOAD_CAPACITY];
int32_t quest_payload_count;
std::atomic<int32_t> quest_dirty{0};
uint64_t quest_refresh_time;

namespace {
struct LivePoint {
  float x, y;
  int32_t marker_class, marker_number;
};

// What the text needs of one record, taken under the table lock so the formatting runs
// without it (update thread only; too large for an engine thread's stack).
struct ShownRecord {
  float x, y;
  char icon[QUEST_ICON_CAPACITY];
  char letter[sizeof(QuestMarkerRecord::letter)];
};
ShownRecord shown[QUEST_RECORD_CAPACITY];
char record_text[QUEST_PAYLOAD_CAPACITY];

template <typename T>
T field(const char* bytes, size_t offset) {
  T value;
  memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// A captured compass object as it is now: it may have been freed or reused since the UI
// thread stored it, so the whole object is read in one fault-proof copy and checked again.
bool read_live_point(region_cache& cache, const void* object, LivePoint* out) {
  char bytes[COMPASS_OBJECT_LIVE_PROBE];
  if (!object || !read_engine(cache, object, bytes, sizeof bytes)) return false;
  if (field<int32_t>(bytes, COMPASS_OBJECT_TYPE) != COMPASS_QUEST_TYPE) return false;
  *out = LivePoint{field<float>(bytes, COMPASS_OBJECT_X), field<float>(bytes, COMPASS_OBJECT_Y),
                   field<int32_t>(bytes, COMPASS_OBJECT_CLASS), field<int32_t>(bytes, COMPASS_OBJECT_NUMBER)};
  return on_map(out->x, out->y);
}

bool seen_already(const LivePoint* points, int count, const LivePoint& point) {
  for (int i = 0; i < count; ++i)
    if (squared_distance(points[i].x, points[i].y, point.x, point.y) < LIVE_POINT_SAME_SQUARED) return true;
  return false;
}

// The usable compass markers in capture order, without the engine's duplicates. The count
// is read again at every step: the UI thread may replace the capture meanwhile.
int collect_live_points(LivePoint (&points)[LIVE_POINT_CAPACITY]) {
  region_cache cache;
  int count = 0;
  for (int i = 0; count < LIVE_POINT_CAPACITY; ++i) {
    const int32_t captured = compass_count.load(std::memory_order_relaxed);
    if (i >= captured || i >= COMPASS_CAPACITY) break;
    LivePoint point;
    if (!read_live_point(cache, compass_objects[i].load(std::memory_order_relaxed), &point) ||
        seen_already(points, count, point))
      continue;
    points[count++] = point;
  }
  return count;
}

// Table lock held. Each live point takes the nearest unclaimed record of its class and
// number (the earliest on a tie); a point that matches none moves nothing.
void move_records(const LivePoint* points, int count) {
  bool claimed[QUEST_RECORD_CAPACITY] = {};
  for (int p = 0; p < count; ++p) {
    const LivePoint& point = points[p];
    int best = -1;
    double best_distance = LIVE_POINT_NO_LIMIT_SQUARED;
    for (int r = 0; r < quest_count && r < QUEST_RECORD_CAPACITY; ++r) {
      const QuestMarkerRecord& record = quest_records[r];
      if (claimed[r] || record.marker_class != point.marker_class || record.marker_number != point.marker_number)
        continue;
      const double distance = squared_distance(record.shown_pos[0], record.shown_pos[1], point.x, point.y);
      if (distance < best_distance) {
        best = r;
        best_distance = distance;
      }
    }
    if (best < 0) continue;
    quest_records[best].shown_pos[0] = point.x;
    quest_records[best].shown_pos[1] = point.y;
    claimed[best] = true;
  }
}

// Table lock held.
int take_shown_records() {
  const int count = quest_count < 0 ? 0 : quest_count < QUEST_RECORD_CAPACITY ? quest_count : QUEST_RECORD_CAPACITY;
  for (int i = 0; i < count; ++i) {
    const QuestMarkerRecord& record = quest_records[i];
    ShownRecord& out = shown[i];
    out.x = record.shown_pos[0];
    out.y = record.shown_pos[1];
    memcpy(out.icon, record.icon, sizeof out.icon);
    memcpy(out.letter, record.letter, sizeof out.letter);
    out.icon[sizeof out.icon - 1] = out.letter[sizeof out.letter - 1] = '\0';
  }
  return count;
}

// The records in table order into record_text; the text ends with the last whole record.
int32_t write_record_text(int count) {
  size_t length = 0;
  int32_t written = 0;
  record_text[0] = '\0';
  for (int i = 0; i < count; ++i) {
    const ShownRecord& record = shown[i];
    const size_t longer = append_marker_record(record_text, length, sizeof record_text, written, record.x, record.y,
                                               MARKER_KIND_QUEST, record.icon, record.letter);
    if (!longer) break;
    length = longer;
    ++written;
  }
  return written;
}
}  // namespace

void refresh_quest_payload() {
  if (menu_open.load(std::memory_order_relaxed) != 0) return;
  const uint64_t now = GetTickCount64();
  if (now - quest_refresh_time < QUEST_REFRESH_MS) return;
  quest_refresh_time = now;

  LivePoint points[LIVE_POINT_CAPACITY];
  const int live = collect_live_points(points);  // engine reads, without the table lock
  int records;
  {
    exclusive table(quest_table_lock);
    move_records(points, live);
    records = take_shown_records();
  }
  const int32_t written = write_record_text(records);

  memcpy(quest_payload, record_text, strlen(record_text) + 1);
  quest_payload_count = written;
  quest_dirty.exchange(1);
}
