// Point-of-interest feed: the record text captured from the world map for the pak.
#include "markers/poi_feed.h"

#include <cstdio>
#include <cstring>

#include "core/exclusive.h"
#include "markers/map_position.h"
#include "markers/marker_text.h"
#include "markers/ui_array.h"

char poi_payload[POI_PAYLOAD_CAPACITY];
int32_t poi_count;
std::atomic<int32_t> poi_dirty{0};
std::atomic<int32_t> poi_feed_captured{0};

namespace {
constexpr char UNNAMED_POI[] = "Poi";
constexpr char UNDISCOVERED_SUFFIX[] = "_undiscovered";
static_assert(POI_NAME_CAPACITY - 1 + sizeof UNDISCOVERED_SUFFIX <= POI_LABEL_CAPACITY, "the suffix always fits whole");

SRWLOCK payload_lock = SRWLOCK_INIT;  // poi_payload, poi_count and poi_dirty change together
SRWLOCK build_lock = SRWLOCK_INIT;    // one batch at a time in record_text
char record_text[POI_TEXT_CAPACITY];

// The name as the pak shows it: no separator of the record text inside it, never empty.
void poi_label(region_cache& cache, const char* object, char (&label)[POI_LABEL_CAPACITY]) {
  label[0] = '\0';
  const char* name = nullptr;
  if (read_field(cache, object, POI_OBJECT_NAME, &name)) guarded_copy(name, label, POI_NAME_CAPACITY);
  for (char* c = label; *c; ++c)
    if (*c == ';' || *c == ',' || *c == ' ') *c = '_';
  if (!label[0]) memcpy(label, UNNAMED_POI, sizeof UNNAMED_POI);
  int32_t discovery = 0;
  if (read_field(cache, object, POI_OBJECT_DISCOVERY, &discovery) && discovery == POI_UNDISCOVERED) {
    strncat(label, UNDISCOVERED_SUFFIX, sizeof label - strlen(label) - 1);
  }
}

// Appends the record of one point of interest; false when it does not fit whole.
bool append_record(size_t& length, int32_t count, float x, float y, const char* label) {
  const size_t longer =
      append_marker_record(record_text, length, sizeof record_text, count, x, y, MARKER_KIND_POI, label, "");
  if (!longer) return false;
  length = longer;
  return true;
}
}  // namespace

void feed_points_of_interest(region_cache& cache, const void* array_descriptor) {
  ui_array array;
  if (!read_ui_array(cache, array_descriptor, UI_FEED_MAX_ELEMENTS, &array) || array.count == 0) return;
  exclusive building(build_lock);
  size_t length = 0;
  int32_t count = 0;
  record_text[0] = '\0';
  for (size_t i = 0; i < array.count && count < POI_MAX_RECORDS; ++i) {
    const char* object = ui_element_object(cache, array, i, UI_ELEMENT_SECOND);
    float x = 0, y = 0;
    if (!object || !readable(cache, object, POI_OBJECT_PROBE) || !read_field(cache, object, POI_OBJECT_X, &x) ||
        !read_field(cache, object, POI_OBJECT_Y, &y) || !on_map(x, y))
      continue;
    char label[POI_LABEL_CAPACITY];
    poi_label(cache, object, label);
    if (!append_record(length, count, x, y, label)) break;  // the text ends with the last whole record
    ++count;
  }
  if (count == 0) return;  // the last payload stays, and no flag is raised
  publish_poi_payload(record_text, count);
  poi_feed_captured.exchange(1);
}

void publish_poi_payload(const char* text, int32_t count) {
  exclusive guard(payload_lock);
  snprintf(poi_payload, sizeof poi_payload, "%d%s", static_cast<int>(count), text);
  poi_count = count;
  poi_dirty.exchange(1);
}

bool claim_poi_payload(char* out, int32_t* count) {
  exclusive guard(payload_lock);
  int32_t dirty = 1;
  if (!poi_dirty.compare_exchange_strong(dirty, 0)) return false;
  memcpy(out, poi_payload, strlen(poi_payload) + 1);
  *count = poi_count;
  return true;
}
