// Engine-shaped memory for the UI feed tests: objects at the engine's offsets, arrays and
// name records as the engine passes them, and objects that cannot be read.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "engine_pages.h"
#include "markers/call_function_detour.h"
#include "markers/compass_feed.h"
#include "markers/poi_feed.h"
#include "markers/quest_records.h"

namespace feed_test {
using engine_pages::PAGE;

// Memory the engine owns: a bump arena of readable objects and texts, and single pages
// made unreadable in the ways an engine's memory can be.
class EngineHeap {
 public:
  char* object(size_t size = 0x80) {
    char* at = arena_.take(size, 16);
    EXPECT_LE(arena_.used(), arena_.size());
    return at;
  }
  // Objects handed out before are no longer used: their room is taken again.
  void reset() { arena_.skip_to(arena_.base()); }
  const char* text(const std::string& value) { return arena_.text(value, 16); }
  using Unreadable = engine_pages::Unreadable;
  char* unreadable(Unreadable how) { return pages_.emplace_back(PAGE).make_unreadable(how); }
  // `bytes` readable bytes right before a no-access page.
  char* before_no_access(size_t bytes) {
    engine_pages::Pages& pages = pages_.emplace_back(2 * PAGE);
    pages.protect(1, 1, PAGE_NOACCESS);
    return pages.page(1) - bytes;
  }

 private:
  engine_pages::Pages arena_{8 << 20};
  std::vector<engine_pages::Pages> pages_;
};

// The quest table as it is now, copied under its lock.
inline QuestTable quest_table() {
  quest_table_access held;
  return held.table;
}

template <typename T>
void put(char* object, size_t offset, T value) {
  engine_pages::put(object + offset, value);
}

// A UI array as the engine passes it: a descriptor of begin and end over 16-byte elements.
struct UiArray {
  UiArray() { slots.reserve(2); }  // an empty engine array still has a place: begin == end, not null
  std::vector<uint64_t> slots;  // two per element
  uintptr_t descriptor[2] = {};

  void add(const void* first, const void* second) {
    slots.push_back(reinterpret_cast<uintptr_t>(first));
    slots.push_back(reinterpret_cast<uintptr_t>(second));
  }
  void* pass() {
    descriptor[0] = reinterpret_cast<uintptr_t>(slots.data());
    descriptor[1] = descriptor[0] + slots.size() * sizeof(uint64_t);
    return descriptor;
  }
};

struct NameRecord {
  const char* name;
};

// What the engine's own CallFunction saw; it answers with a value made of its arguments.
struct EngineCalls {
  int count = 0;
  void* context = nullptr;
  void* name_record = nullptr;
  void* array = nullptr;
};
inline EngineCalls engine_calls;
inline uint64_t engine_call_function(void* context, void* name_record, void* array) {
  ++engine_calls.count;
  engine_calls.context = context;
  engine_calls.name_record = name_record;
  engine_calls.array = array;
  return reinterpret_cast<uintptr_t>(context) * 3 + reinterpret_cast<uintptr_t>(array);
}

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orig_call_function = engine_call_function;
    engine_calls = EngineCalls{};
  }

  // The engine feeds `array` under `name`; checks the engine's own function got the call.
  void feed(const char* name, void* array) {
    NameRecord record{name};
    void* const context = reinterpret_cast<void*>(0xC0C0);
    const int before = engine_calls.count;
    EXPECT_EQ(call_function_detour(context, &record, array), 0xC0C0u * 3 + reinterpret_cast<uintptr_t>(array));
    EXPECT_EQ(engine_calls.count, before + 1);
    EXPECT_EQ(engine_calls.name_record, &record);
    EXPECT_EQ(engine_calls.array, array);
  }

  char* compass_object(int32_t type) {
    char* object = heap.object();
    put(object, COMPASS_OBJECT_TYPE, type);
    return object;
  }
  // A compass marker following the quest marker of this class and number.
  char* compass_marker(float x, float y, int32_t marker_class, int32_t number, int32_t type = COMPASS_QUEST_TYPE) {
    char* object = compass_object(type);
    put(object, COMPASS_OBJECT_X, x);
    put(object, COMPASS_OBJECT_Y, y);
    put(object, COMPASS_OBJECT_CLASS, marker_class);
    put(object, COMPASS_OBJECT_NUMBER, number);
    return object;
  }
  char* poi_object(float x, float y, const char* name, int32_t discovery = 0) {
    char* object = heap.object();
    put(object, POI_OBJECT_X, x);
    put(object, POI_OBJECT_Y, y);
    put(object, POI_OBJECT_NAME, name ? heap.text(name) : static_cast<const char*>(nullptr));
    put(object, POI_OBJECT_DISCOVERY, discovery);
    return object;
  }
  struct Quest {
    float x, y;
    const char* label;
    int32_t marker_class;
    uint32_t number;
    const char* key;  // null: no key
    const char* objective;
  };
  char* quest_object(const Quest& q) {
    char* object = heap.object();
    put(object, QUEST_MARKER_X, q.x);
    put(object, QUEST_MARKER_Y, q.y);
    put(object, QUEST_MARKER_LABEL, q.label ? heap.text(q.label) : static_cast<const char*>(nullptr));
    put(object, QUEST_MARKER_CLASS, q.marker_class);
    put(object, QUEST_MARKER_NUMBER, q.number);
    put(object, QUEST_MARKER_KEY, q.key ? heap.text(q.key) : static_cast<const char*>(nullptr));
    put(object, QUEST_MARKER_OBJECTIVE, q.objective ? heap.text(q.objective) : static_cast<const char*>(nullptr));
    return object;
  }

  EngineHeap heap;
};
}  // namespace feed_test
