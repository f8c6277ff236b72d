// Compass feed: the live type-3 compass marker objects, as the engine last fed them.
#include "markers/compass_feed.h"

#include "markers/ui_array.h"

std::atomic<void*> compass_objects[COMPASS_CAPACITY];
std::atomic<int32_t> compass_count{0};

namespace {
std::atomic<uint32_t> compass_feeds{0};  // incremented by the UI feed detour only
}  // namespace

void capture_compass_markers(region_cache& cache, const void* array_descriptor) {
  compass_feeds.fetch_add(1, std::memory_order_relaxed);
  ui_array array;
  if (!read_ui_array(cache, array_descriptor, UI_FEED_MAX_ELEMENTS, &array)) return;
  int32_t stored = 0;
  for (size_t i = 0; i < array.count && stored < COMPASS_CAPACITY; ++i) {
    const char* object = ui_element_object(cache, array, i, UI_ELEMENT_FIRST);
    int32_t type = 0;
    if (!object || !readable(cache, object, COMPASS_OBJECT_PROBE) ||
        !read_field(cache, object, COMPASS_OBJECT_TYPE, &type) || type != COMPASS_QUEST_TYPE)
      continue;
    // Slots past the new count keep stale pointers; nobody reads them.
    compass_objects[stored++].store(const_cast<char*>(object), std::memory_order_relaxed);
  }
  compass_count.store(stored, std::memory_order_relaxed);
}

void forget_compass_markers() { compass_count.store(0, std::memory_order_relaxed); }

uint32_t compass_feeds_seen() { return compass_feeds.load(std::memory_order_relaxed); }
