// The UI feed detour: every call reaches the engine; names decide the menu state; the compass.
#include "feed_fixture.h"

using namespace feed_test;

namespace {
constexpr int32_t UNTOUCHED = 7;  // a menu state the detour never writes

const char* const MENU_ARRAYS[] = {"ArmorStats", "WeaponStats",    "Items",          "Recipes",    "Combos",
                                   "Slots",      "CodexRecords",   "Buffs",          "SoulProperties",
                                   "SoulPropetries", "Statistics", "Reputations",    "QAMSlots",   "MapLabels",
                                   "MapLegendItems", "LocalMaps",  "PoiMarkers",     "QuestMarkers"};
}  // namespace

class UiFeed : public FeedTest {};

// Calls the detour cannot use still reach the engine with their arguments, and change nothing.
TEST_F(UiFeed, CallsThatFailScreeningArePassedOnUntouched) {
  UiArray array;
  array.add(compass_object(COMPASS_QUEST_TYPE), nullptr);
  char* unreadable_name = heap.unreadable(EngineHeap::Unreadable::no_access);
  char* guarded_name = heap.unreadable(EngineHeap::Unreadable::guard);
  char* two_letters = heap.before_no_access(2);  // "Co", then a no-access page
  NameRecord records[] = {{nullptr}, {""}, {"\x01" "CompassMarkers"}, {"Co\x7F" "mpassMarkers"},
                          {unreadable_name}, {guarded_name}, {two_letters}};
  memcpy(two_letters, "Co", 2);
  for (NameRecord& record : records) {
    menu_open.store(UNTOUCHED);
    compass_count.store(UNTOUCHED);
    void* context = reinterpret_cast<void*>(0x77);
    EXPECT_EQ(call_function_detour(context, &record, array.pass()), 0x77u * 3 + reinterpret_cast<uintptr_t>(array.descriptor));
    EXPECT_EQ(menu_open.load(), UNTOUCHED);
    EXPECT_EQ(compass_count.load(), UNTOUCHED);
    EXPECT_EQ(engine_calls.name_record, &record);
  }
  // No name record, no array: the engine still runs.
  menu_open.store(UNTOUCHED);
  EXPECT_EQ(call_function_detour(nullptr, nullptr, array.pass()), reinterpret_cast<uintptr_t>(array.descriptor));
  NameRecord compass{"CompassMarkers"};
  EXPECT_EQ(call_function_detour(reinterpret_cast<void*>(1), &compass, nullptr), 3u);
  EXPECT_EQ(menu_open.load(), UNTOUCHED);
  EXPECT_EQ(engine_calls.count, 9);
}

TEST_F(UiFeed, MenuStateFollowsTheLastArrayThatSaysSomething) {
  UiArray empty;
  for (const char* name : MENU_ARRAYS) {
    SCOPED_TRACE(name);
    menu_open.store(0);
    const uint32_t compass_feeds = compass_feeds_seen();
    feed(name, empty.pass());
    EXPECT_EQ(menu_open.load(), 1);
    EXPECT_EQ(compass_feeds_seen(), compass_feeds) << "a menu is no compass feed";
    feed("CompassMarkers", empty.pass());
    EXPECT_EQ(menu_open.load(), 0);
    EXPECT_EQ(compass_feeds_seen(), compass_feeds + 1);
  }
  // Other arrays, near misses and short names leave the state alone.
  for (const char* name : {"HudHealth", "items", "Item", "ItemsX", "Map", "QuestMarker", "compassMarkers"}) {
    SCOPED_TRACE(name);
    menu_open.store(UNTOUCHED);
    feed(name, empty.pass());
    EXPECT_EQ(menu_open.load(), UNTOUCHED);
  }
}

TEST_F(UiFeed, CompassKeepsTheFirst64ReadableObjectsOfType3) {
  UiArray array;
  std::vector<void*> expected;
  array.add(nullptr, nullptr);
  array.add(heap.unreadable(EngineHeap::Unreadable::no_access), nullptr);
  array.add(heap.unreadable(EngineHeap::Unreadable::guard), nullptr);
  array.add(heap.unreadable(EngineHeap::Unreadable::released), nullptr);
  // The object's 72 bytes run into a no-access page.
  array.add(heap.before_no_access(0x40), nullptr);
  for (int i = 0; i < 70; ++i) {
    array.add(compass_object(i % 5 == 0 ? 2 : 4), nullptr);  // other types use no slot
    char* marker = compass_object(COMPASS_QUEST_TYPE);
    array.add(marker, nullptr);
    if (expected.size() < COMPASS_CAPACITY) expected.push_back(marker);
  }
  menu_open.store(1);
  feed("CompassMarkers", array.pass());
  EXPECT_EQ(menu_open.load(), 0);
  ASSERT_EQ(compass_count.load(), COMPASS_CAPACITY);
  for (int i = 0; i < COMPASS_CAPACITY; ++i) EXPECT_EQ(compass_objects[i].load(), expected[i]) << i;
}

TEST_F(UiFeed, CompassBatchesThatCannotBeTrustedLeaveTheCaptureAlone) {
  UiArray first;
  char* marker = compass_object(COMPASS_QUEST_TYPE);
  first.add(marker, nullptr);
  feed("CompassMarkers", first.pass());
  ASSERT_EQ(compass_count.load(), 1);

  UiArray oversized;
  for (int i = 0; i < 4001; ++i) oversized.add(compass_object(COMPASS_QUEST_TYPE), nullptr);
  UiArray reversed;
  reversed.add(compass_object(COMPASS_QUEST_TYPE), nullptr);
  reversed.pass();
  std::swap(reversed.descriptor[0], reversed.descriptor[1]);
  uintptr_t null_begin[2] = {0, 0x1000};
  char* unreadable_descriptor = heap.unreadable(EngineHeap::Unreadable::no_access);
  struct Case {
    const char* name;
    void* array;
  };
  const Case cases[] = {{"4001 elements", oversized.pass()},
                        {"end before begin", reversed.descriptor},
                        {"null begin", null_begin},
                        {"unreadable descriptor", unreadable_descriptor}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu_open.store(1);
    const uint32_t compass_feeds = compass_feeds_seen();
    feed("CompassMarkers", c.array);
    EXPECT_EQ(menu_open.load(), 0) << "the compass was fed, whatever its array";
    EXPECT_EQ(compass_feeds_seen(), compass_feeds + 1) << "the compass was fed, whatever its array";
    EXPECT_EQ(compass_count.load(), 1);
    EXPECT_EQ(compass_objects[0].load(), marker);
  }

  UiArray exactly_4000;
  for (int i = 0; i < 4000; ++i) exactly_4000.add(compass_object(i < 10 ? COMPASS_QUEST_TYPE : 1), nullptr);
  feed("CompassMarkers", exactly_4000.pass());
  EXPECT_EQ(compass_count.load(), 10);

  UiArray empty;
  feed("CompassMarkers", empty.pass());
  EXPECT_EQ(compass_count.load(), 0);
}
