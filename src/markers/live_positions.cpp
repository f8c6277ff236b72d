// Live positions: the quest record text, with markers at their live compass positions.
#include "markers/live_positions.h"

#include <windows.h>

#include <cstring>

#include "core/engine_memory.h"
#include "markers/call_function_detour.h"
#include "markers/compass_feed.h"
#include "markers/map_position.h"
#include "markers/marker_text.h"
#include "markers/quest_records.h"

QuestTextState quest_text_state;

namespace {
// Update thread only, as every call of refresh_quest_text: the records as the table last
// showed them (too large for a stack) and the text handed out from them.
ShownQuestRecord shown[QUEST_RECORD_CAPACITY];
char record_text[QUEST_PAYLOAD_CAPACITY];

// A captured compass object as it is now: it may have been freed or reused since the UI
// thread stored it, so the whole object is read in one fault-proof copy and checked again.
bool read_live_point(region_cache& cache, const void* object, QuestLivePoint* out) {
  char bytes[COMPASS_OBJECT_LIVE_PROBE];
  if (!object || !read_engine(cache, object, bytes, sizeof bytes)) return false;
  if (field_of_copy<int32_t>(bytes, COMPASS_OBJECT_TYPE) != COMPASS_QUEST_TYPE) return false;
  *out = QuestLivePoint{field_of_copy<float>(bytes, COMPASS_OBJECT_X), field_of_copy<float>(bytes, COMPASS_OBJECT_Y),
                        field_of_copy<int32_t>(bytes, COMPASS_OBJECT_CLASS),
                        field_of_copy<int32_t>(bytes, COMPASS_OBJECT_NUMBER)};
  return on_map(out->x, out->y);
}

bool seen_already(const QuestLivePoint* points, int count, const QuestLivePoint& point) {
  for (int i = 0; i < count; ++i)
    if (squared_distance(points[i].x, points[i].y, point.x, point.y) < LIVE_POINT_SAME_SQUARED) return true;
  return false;
}

// The usable compass markers in capture order, without the engine's duplicates. The count
// is read again at every step: the UI thread may replace the capture meanwhile.
int collect_live_points(QuestLivePoint (&points)[LIVE_POINT_CAPACITY]) {
  region_cache cache;
  int count = 0;
  for (int i = 0; count < LIVE_POINT_CAPACITY; ++i) {
    const int32_t captured = compass_count.load(std::memory_order_relaxed);
    if (i >= captured || i >= COMPASS_CAPACITY) break;
    QuestLivePoint point;
    if (!read_live_point(cache, compass_objects[i].load(std::memory_order_relaxed), &point) ||
        seen_already(points, count, point))
      continue;
    points[count++] = point;
  }
  return count;
}

// The records in table order into record_text; the text ends with the last whole record.
int32_t write_record_text(int count) {
  size_t length = 0;
  int32_t written = 0;
  record_text[0] = '\0';
  for (int i = 0; i < count; ++i) {
    const ShownQuestRecord& record = shown[i];
    const size_t longer = append_marker_record(record_text, length, sizeof record_text, written, record.x, record.y,
                                               MARKER_KIND_QUEST, record.icon, record.letter);
    if (!longer) break;
    length = longer;
    ++written;
  }
  return written;
}
}  // namespace

QuestText refresh_quest_text() {
  if (menu_open.load(std::memory_order_relaxed) != 0) return QuestText{nullptr, 0};
  const uint64_t now = GetTickCount64();
  if (now - quest_text_state.refresh_time < QUEST_REFRESH_MS) return QuestText{nullptr, 0};
  quest_text_state.refresh_time = now;

  QuestLivePoint points[LIVE_POINT_CAPACITY];
  const int live = collect_live_points(points);  // engine reads, without the table lock
  const int records = move_shown_positions(points, live, shown);
  return QuestText{record_text, write_record_text(records)};
}
