// Times the marker feeds side by side in one run, each against the bare work it wraps:
//   - one quest text refresh (64 live compass points, 128 records) against formatting the
//     same 128 records alone;
//   - one 600-point "PoiMarkers" batch through the UI feed detour against formatting the
//     same records alone;
//   - one 400-marker "QuestMarkers" rebuild (128 usable, the rest off the map) against
//     copying the same fields with plain reads, without probes.
// Every engine object lies on a page of its own, as the engine's do. Prints ratios.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "markers/call_function_detour.h"
#include "markers/compass_feed.h"
#include "markers/live_positions.h"
#include "markers/poi_feed.h"
#include "markers/quest_records.h"

namespace {
constexpr int ROUNDS = 15;
constexpr int CALLS = 200;
// Each engine object gets one page of 0x1000 bytes, and its texts are written starting 0x100 bytes
// past the object's base on that same page.
constexpr size_t PAGE = 0x1000;
constexpr size_t TEXTS_AT = 0x100;
constexpr int POIS = 600;
constexpr int QUEST_MARKERS = 400;
// Markers i with i % 25 below 8 are on the map: 128 of the 400.
bool usable_marker(int i) { return i % 25 < 8; }

// Commits a fresh read-write page for one engine object; no page is released during the run, so
// every pointer stored into these objects stays valid.
char* engine_page() {
  return static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}
template <typename T>
void put(char* object, size_t offset, T value) {
  memcpy(object + offset, &value, sizeof value);
}
// Copies the text and its terminator to TEXTS_AT + at and advances at past it, so the texts of one
// object follow one another: "Main" moves at on by 5. The returned address is what callers store
// in the object's pointer field.
const char* put_text(char* page, size_t& at, const char* text) {
  char* place = page + TEXTS_AT + at;
  memcpy(place, text, strlen(text) + 1);
  at += strlen(text) + 1;
  return place;
}

// Stands in for the engine's function behind the detour: it only combines its three arguments and
// touches no memory.
uint64_t engine_call_function(void* context, void* name_record, void* array) {
  return reinterpret_cast<uintptr_t>(context) ^ reinterpret_cast<uintptr_t>(name_record) ^
         reinterpret_cast<uintptr_t>(array);
}

// Each of the 15 rounds times CALLS calls of work and turns the ticks into nanoseconds per call.
// After sorting, rounds[7] is the median, so a few disturbed rounds on either side do not move the
// result.
template <typename Work>
double median_ns(Work work) {
  double rounds[ROUNDS];
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  for (double& round : rounds) {
    QueryPerformanceCounter(&start);
    for (int i = 0; i < CALLS; ++i) work();
    QueryPerformanceCounter(&stop);
    // Worked example: 2000 ticks at a frequency of 10 000 000 make 200 000 ns, and over 200 calls
    // that is 1000 ns per call.
    round = (stop.QuadPart - start.QuadPart) * 1e9 / frequency.QuadPart / CALLS;
  }
  std::sort(rounds, rounds + ROUNDS);
  return rounds[ROUNDS / 2];
}

// Both times are printed in microseconds, and the ratio is plugin over bare: 50 us against 10 us
// prints 5.0x.
void report(const char* what, const char* bare_what, double plugin_ns, double bare_ns) {
  printf("%-44s %9.1f us\n", what, plugin_ns / 1000);
  printf("%-44s %9.1f us   ratio %6.1fx\n", bare_what, bare_ns / 1000, plugin_ns / bare_ns);
}

// An engine array of 16-byte elements, its objects in the first or second 8 bytes.
struct Array {
  std::vector<uint64_t> slots;
  uintptr_t descriptor[2];
  // Each object fills slot 2i when first is set and 2i+1 otherwise. The descriptor holds the begin
  // and end of the slots: 600 objects give 1200 slots, so the end is 9600 bytes past the begin. A
  // later pass may reallocate slots, so it invalidates any descriptor returned before it.
  void* pass(const std::vector<char*>& objects, bool first) {
    slots.assign(objects.size() * 2, 0);
    for (size_t i = 0; i < objects.size(); ++i) slots[2 * i + (first ? 0 : 1)] = reinterpret_cast<uintptr_t>(objects[i]);
    descriptor[0] = reinterpret_cast<uintptr_t>(slots.data());
    descriptor[1] = descriptor[0] + slots.size() * sizeof(uint64_t);
    return descriptor;
  }
};

// The quest formatting limits itself to one payload capacity, while the point-of-interest
// formatting may use the whole buffer.
char text_out[QUEST_PAYLOAD_CAPACITY * 3];
// Formatted lengths and counts accumulate here so that the baseline work has a visible result.
int sink;

// The same record text, from values already at hand.
void format_quest_records() {
  size_t length = 0;
  for (int i = 0; i < QUEST_RECORD_CAPACITY; ++i) {
    const QuestMarkerRecord& r = quest_records[i];
    length += snprintf(text_out + length, QUEST_PAYLOAD_CAPACITY - length, "%s%.1f,%.1f,1,%s,%s", i ? ";" : "",
                       static_cast<double>(r.shown_pos[0]), static_cast<double>(r.shown_pos[1]), r.icon, r.letter);
  }
  sink += static_cast<int>(length);
}

// Records 2k and 2k+1 share number k, which makes the 64 pairs. Compass object i carries the class
// and number of record 2i and lies 10 units off its marker in x and 5 in y: for i = 1, (210, 265)
// against (200, 260).
double bench_refresh() {
  // 128 records: 64 pairs of class and number, each with a live compass marker.
  quest_count = QUEST_RECORD_CAPACITY;
  for (int i = 0; i < QUEST_RECORD_CAPACITY; ++i) {
    QuestMarkerRecord& r = quest_records[i];
    r = QuestMarkerRecord{};
    r.marker_pos[0] = r.shown_pos[0] = 100.0f + 50 * i;
    r.marker_pos[1] = r.shown_pos[1] = 200.0f + 30 * i;
    snprintf(r.icon, sizeof r.icon, "quest_%s_%s", i % 3 ? "side" : "main", i % 2 ? "yellow" : "red");
    snprintf(r.letter, sizeof r.letter, "%c", 'A' + i % 26);
    r.marker_class = i % 6;
    r.marker_number = i / 2;
  }
  for (int i = 0; i < COMPASS_CAPACITY; ++i) {
    char* object = engine_page();
    put(object, COMPASS_OBJECT_TYPE, COMPASS_QUEST_TYPE);
    put(object, COMPASS_OBJECT_X, 110.0f + 100 * i);
    put(object, COMPASS_OBJECT_Y, 205.0f + 60 * i);
    put(object, COMPASS_OBJECT_CLASS, static_cast<int32_t>((2 * i) % 6));
    put(object, COMPASS_OBJECT_NUMBER, static_cast<int32_t>(i));
    compass_objects[i].store(object);
  }
  // The count is stored only after all 64 objects are in place.
  compass_count.store(COMPASS_CAPACITY);
  menu_open.store(0);
  return median_ns([] {
    quest_refresh_time = 0;  // past the 50 ms throttle every time
    refresh_quest_payload();
    // Clearing the flag after each call lets every call start from the same state.
    quest_dirty.store(0);
  });
}

// 600 objects, each on its own page, with their pointers in the second slot of each element. Every
// third one (i % 3 == 0, 200 in all) has its discovery flag set. The caller holds the Array so
// that the descriptor stays valid.
double bench_poi_batch(Array& array, void*& descriptor) {
  std::vector<char*> objects;
  for (int i = 0; i < POIS; ++i) {
    char* object = engine_page();
    size_t at = 0;
    char name[32];
    snprintf(name, sizeof name, "Place %d of the north", i);
    put(object, POI_OBJECT_NAME, put_text(object, at, name));
    put(object, POI_OBJECT_DISCOVERY, static_cast<int32_t>(i % 3 == 0));
    put(object, POI_OBJECT_X, 10.5f + i);
    put(object, POI_OBJECT_Y, 20.25f + 2 * i);
    objects.push_back(object);
  }
  descriptor = array.pass(objects, false);
  static const char* name_record[1] = {"PoiMarkers"};
  return median_ns([&] {
    call_function_detour(nullptr, name_record, descriptor);
    // Cleared after each batch, like quest_dirty after each refresh.
    poi_dirty.store(0);
  });
}

// The same 600 records, names already cleaned.
double bench_poi_format() {
  // The names mirror the objects: spaces become underscores, and the entries with the discovery
  // flag set get "_undiscovered". For i = 3 that gives "Place_3_of_the_north_undiscovered".
  static char names[POIS][64];
  for (int i = 0; i < POIS; ++i)
    snprintf(names[i], sizeof names[i], "Place_%d_of_the_north%s", i, i % 3 == 0 ? "_undiscovered" : "");
  return median_ns([] {
    size_t length = 0;
    for (int i = 0; i < POIS; ++i)
      length += snprintf(text_out + length, sizeof text_out - length, "%s%.1f,%.1f,6,%s,", i ? ";" : "",
                         static_cast<double>(10.5f + i), static_cast<double>(20.25f + 2 * i), names[i]);
    sink += static_cast<int>(length);
  });
}

// Labels cycle through four values, the class is i % 7 and the number is i. Markers that are not
// usable sit at (0, 0): i = 7 lies at (170, 335), while i = 8 is at (0, 0).
std::vector<char*> quest_markers() {
  std::vector<char*> objects;
  static const char* const labels[] = {"Main", "Side", "Racing", "Contract"};
  for (int i = 0; i < QUEST_MARKERS; ++i) {
    char* object = engine_page();
    size_t at = 0;
    char key[48], objective[48];
    snprintf(key, sizeof key, "Quest number %d:reach the place", i);
    snprintf(objective, sizeof objective, "Reach the place %d", i);
    put(object, QUEST_MARKER_KEY, put_text(object, at, key));
    put(object, QUEST_MARKER_OBJECTIVE, put_text(object, at, objective));
    put(object, QUEST_MARKER_LABEL, put_text(object, at, labels[i % 4]));
    put(object, QUEST_MARKER_CLASS, static_cast<int32_t>(i % 7));
    put(object, QUEST_MARKER_NUMBER, static_cast<uint32_t>(i));
    put(object, QUEST_MARKER_X, usable_marker(i) ? 100.0f + 10 * i : 0.0f);
    put(object, QUEST_MARKER_Y, usable_marker(i) ? 300.0f + 5 * i : 0.0f);
    objects.push_back(object);
  }
  return objects;
}

// Plain reads of what the rebuild reads: every marker's position, and the fields and
// texts of the usable ones.
QuestMarkerRecord copied[QUEST_RECORD_CAPACITY];
// Copying stops at the first byte outside printable ASCII, the terminator included, or at capacity
// - 1, and the output is always terminated. The capacity must be at least 1.
void copy_text(const char* text, char* out, size_t capacity) {
  size_t n = 0;
  while (n < capacity - 1 && text[n] >= 0x20 && text[n] <= 0x7E) {
    out[n] = text[n];
    ++n;
  }
  out[n] = '\0';
}
// Markers at (0, 0) are skipped, and the loop stops once 128 records are filled. With this layout
// the 128th usable marker is i = 382, so the markers after it are never read. The label is copied
// into a local only, so that its reads are counted.
double bench_plain_copy(const std::vector<char*>& objects) {
  return median_ns([&] {
    int count = 0;
    for (const char* object : objects) {
      float x, y;
      memcpy(&x, object + QUEST_MARKER_X, sizeof x);
      memcpy(&y, object + QUEST_MARKER_Y, sizeof y);
      if (x == 0.0f && y == 0.0f) continue;
      QuestMarkerRecord& r = copied[count++];
      r.marker_pos[0] = r.shown_pos[0] = x;
      r.marker_pos[1] = r.shown_pos[1] = y;
      memcpy(&r.marker_class, object + QUEST_MARKER_CLASS, sizeof r.marker_class);
      memcpy(&r.marker_number, object + QUEST_MARKER_NUMBER, sizeof r.marker_number);
      const char* text;
      char label[QUEST_LABEL_CAPACITY];
      memcpy(&text, object + QUEST_MARKER_LABEL, sizeof text);
      copy_text(text, label, sizeof label);
      memcpy(&text, object + QUEST_MARKER_KEY, sizeof text);
      copy_text(text, r.marker_key, sizeof r.marker_key);
      memcpy(&text, object + QUEST_MARKER_OBJECTIVE, sizeof text);
      copy_text(text, r.objective_name, sizeof r.objective_name);
      if (count == QUEST_RECORD_CAPACITY) break;
    }
    sink += count;
  });
}
}  // namespace

int main() {
  // This must be set before any detour call is timed.
  orig_call_function = engine_call_function;

  const double refresh = bench_refresh();
  // This formats the records as bench_refresh left them, so it has to follow that call.
  const double formatted_quests = median_ns(format_quest_records);

  Array poi_array;
  void* poi_descriptor = nullptr;
  const double poi_batch = bench_poi_batch(poi_array, poi_descriptor);
  const double formatted_pois = bench_poi_format();

  const std::vector<char*> markers = quest_markers();
  Array quest_array;
  void* quest_descriptor = quest_array.pass(markers, false);
  static const char* name_record[1] = {"QuestMarkers"};
  const double rebuild = median_ns([&] { call_function_detour(nullptr, name_record, quest_descriptor); });
  // Checked after the timed rebuilds: exactly the 128 usable markers must have become records.
  if (quest_count != QUEST_RECORD_CAPACITY) {
    printf("marker_bench: the rebuild kept %d records, not 128\n", quest_count);
    return 1;
  }
  const double plain_copy = bench_plain_copy(markers);

  report("quest text refresh, 64 live points:", "  the same 128 records formatted alone:", refresh, formatted_quests);
  report("600-point PoiMarkers batch through the detour:", "  the same records formatted alone:", poi_batch,
         formatted_pois);
  report("400-marker QuestMarkers rebuild:", "  the same fields copied without probes:", rebuild, plain_copy);
  if (sink == 42) puts("");  // keeps the baselines from being dropped as unused
  return 0;
}
