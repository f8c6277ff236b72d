// The UI feed detour: every call reaches the engine; names decide the menu state; the compass.
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "feed_fixture.h"

using namespace feed_test;

namespace {
// Both states the detour writes, 0 and 1, differ from this value, so a test can see any write the
// detour makes by storing it first and comparing afterwards.
constexpr int32_t UNTOUCHED = 7;  // a menu state the detour never writes

// Each name here must switch menu_open to 1 when fed. The list holds "SoulProperties" and
// "SoulPropetries" as two separate entries, and both are tested.
const char* const MENU_ARRAYS[] = {"ArmorStats", "WeaponStats",    "Items",          "Recipes",    "Combos",
                                   "Slots",      "CodexRecords",   "Buffs",          "SoulProperties",
                                   "SoulPropetries", "Statistics", "Reputations",    "QAMSlots",   "MapLabels",
                                   "MapLegendItems", "LocalMaps",  "PoiMarkers",     "QuestMarkers"};
}  // namespace

// Adds nothing to FeedTest. Its only job is to group these tests under one name.
class UiFeed : public FeedTest {};

// Calls the detour cannot use still reach the engine with their arguments, and change nothing.
TEST_F(UiFeed, CallsThatFailScreeningArePassedOnUntouched) {
  UiArray array;
  array.add(compass_object(COMPASS_QUEST_TYPE), nullptr);
  char* unreadable_name = heap.unreadable(EngineHeap::Unreadable::no_access);
  char* guarded_name = heap.unreadable(EngineHeap::Unreadable::guard);
  char* two_letters = heap.before_no_access(2);  // "Co", then a no-access page
  // Each record must fail screening: a null name, an empty name, a name with a non-printing byte
  // before or inside it, names on unreadable pages, and a name with two readable bytes followed by
  // a no-access page.
  NameRecord records[] = {{nullptr}, {""}, {"\x01" "CompassMarkers"}, {"Co\x7F" "mpassMarkers"},
                          {unreadable_name}, {guarded_name}, {two_letters}};
  // The bytes are written after the record is built; the detour reads them only at call time.
  memcpy(two_letters, "Co", 2);
  for (NameRecord& record : records) {
    menu_open.store(UNTOUCHED);
    compass_count.store(UNTOUCHED);
    void* context = reinterpret_cast<void*>(0x77);
    // The engine function the fixture installs returns three times the context plus the array
    // pointer. With context 0x77 that is 0x165 plus the descriptor address, so a match shows that
    // both arguments reached the engine unchanged.
    EXPECT_EQ(call_function_detour(context, &record, array.pass()), 0x77u * 3 + reinterpret_cast<uintptr_t>(array.descriptor));
    EXPECT_EQ(menu_open.load(), UNTOUCHED);
    EXPECT_EQ(compass_count.load(), UNTOUCHED);
    // The record pointer itself must be passed on, not a copy.
    EXPECT_EQ(engine_calls.name_record, &record);
  }
  // No name record, no array: the engine still runs.
  menu_open.store(UNTOUCHED);
  EXPECT_EQ(call_function_detour(nullptr, nullptr, array.pass()), reinterpret_cast<uintptr_t>(array.descriptor));
  NameRecord compass{"CompassMarkers"};
  // A null array gives 1 * 3 + 0 = 3. Even under the compass name, a null array leaves the menu
  // state alone.
  EXPECT_EQ(call_function_detour(reinterpret_cast<void*>(1), &compass, nullptr), 3u);
  EXPECT_EQ(menu_open.load(), UNTOUCHED);
  // 9 calls: the seven screened records plus the two calls above.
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
    // Each pass adds one object of another type and one quest object, so 70 quest objects are
    // offered against COMPASS_CAPACITY slots. Only the first COMPASS_CAPACITY quest objects are
    // expected, in feed order.
    array.add(compass_object(i % 5 == 0 ? 2 : 4), nullptr);  // other types use no slot
    char* marker = compass_object(COMPASS_QUEST_TYPE);
    array.add(marker, nullptr);
    if (expected.size() < COMPASS_CAPACITY) expected.push_back(marker);
  }
  // Set to 1 so that the compass feed's reset to 0 can be seen.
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
  // This one-marker capture must survive every rejected batch below.
  feed("CompassMarkers", first.pass());
  ASSERT_EQ(compass_count.load(), 1);

  UiArray oversized;
  // One element over the limit; 4000 elements are still accepted further down.
  for (int i = 0; i < 4001; ++i) oversized.add(compass_object(COMPASS_QUEST_TYPE), nullptr);
  UiArray reversed;
  reversed.add(compass_object(COMPASS_QUEST_TYPE), nullptr);
  reversed.pass();
  // pass() builds the descriptor first; swapping its two words then puts the end before the begin.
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
    // A rejected array still counts as a compass feed and still closes the menu; only the capture
    // is kept.
    EXPECT_EQ(menu_open.load(), 0) << "the compass was fed, whatever its array";
    EXPECT_EQ(compass_feeds_seen(), compass_feeds + 1) << "the compass was fed, whatever its array";
    EXPECT_EQ(compass_count.load(), 1);
    EXPECT_EQ(compass_objects[0].load(), marker);
  }

  UiArray exactly_4000;
  // Exactly 4000 is accepted. Only the first 10 elements have the quest type, so the earlier
  // one-marker capture is replaced by 10.
  for (int i = 0; i < 4000; ++i) exactly_4000.add(compass_object(i < 10 ? COMPASS_QUEST_TYPE : 1), nullptr);
  feed("CompassMarkers", exactly_4000.pass());
  EXPECT_EQ(compass_count.load(), 10);

  UiArray empty;
  feed("CompassMarkers", empty.pass());
  // An empty array that is accepted clears the capture to 0, unlike the rejected arrays, which
  // keep it.
  EXPECT_EQ(compass_count.load(), 0);
}

// The engine may feed the map layers from two threads at once. Each batch is built whole
// before it is handed over: every payload the update thread claims is one batch's text,
// and every quest table it reads holds one batch's markers, never a mix of two.
namespace {
uint64_t engine_answers(void*, void*, void*) { return 0; }
}  // namespace

TEST_F(UiFeed, TwoThreadsFeedingTheMapLayersAtOnceLeaveWholeBatches) {
  // The engine call is replaced with one that only returns 0, so the feeders spend their time in
  // the detour.
  orig_call_function = engine_answers;
  UiArray poi_a, poi_b, quest_a, quest_b;
  // Each batch has its own size, coordinates and label, so any record from the other batch would
  // show up.
  for (int i = 0; i < 30; ++i) poi_a.add(nullptr, poi_object(100.0f + i, 100.5f, "Aaaa"));
  for (int i = 0; i < 40; ++i) poi_b.add(nullptr, poi_object(200.0f + i, 200.5f, "Bb"));
  for (int i = 0; i < 50; ++i) quest_a.add(nullptr, quest_object({300.0f + i, 300.0f, "Main", 0, 1, nullptr, nullptr}));
  for (int i = 0; i < 60; ++i) quest_b.add(nullptr, quest_object({400.0f + i, 400.0f, "Side", 1, 2, nullptr, nullptr}));
  std::string poi_text_a = "30", poi_text_b = "40";
  // Each text is the record count followed by records separated by ";". For example, poi_text_a
  // starts "30100.0,100.5,6,Aaaa,;101.0,100.5,6,Aaaa,".
  for (int i = 0; i < 30; ++i) poi_text_a += (i ? ";" : "") + std::to_string(100 + i) + ".0,100.5,6,Aaaa,";
  for (int i = 0; i < 40; ++i) poi_text_b += (i ? ";" : "") + std::to_string(200 + i) + ".0,200.5,6,Bb,";

  std::atomic<bool> stop{false};
  // Each thread feeds both layers, its own batch of each.
  auto feeder = [&stop](void* pois, void* quests) {
    NameRecord poi_name{"PoiMarkers"}, quest_name{"QuestMarkers"};
    while (!stop.load()) {
      call_function_detour(nullptr, &poi_name, pois);
      call_function_detour(nullptr, &quest_name, quests);
    }
  };
  // Thread one pairs poi_a with quest_b and thread two pairs poi_b with quest_a, so each layer is
  // fed two different batches at the same time.
  std::thread one(feeder, poi_a.pass(), quest_b.pass());
  std::thread two(feeder, poi_b.pass(), quest_a.pass());

  static char claimed[POI_PAYLOAD_CAPACITY];
  int payloads = 0, tables = 0;
  // Until 300 of each, however slowly a loaded machine runs the feeders.
  const ULONGLONG give_up_at = GetTickCount64() + 60000;
  while ((payloads < 300 || tables < 300) && GetTickCount64() < give_up_at) {
    int32_t count = 0;
    // A false return means there is no payload to claim this round, and the loop just goes on.
    if (claim_poi_payload(claimed, &count)) {
      ++payloads;
      const std::string text = claimed;
      ASSERT_TRUE(text == poi_text_a || text == poi_text_b) << text;
      ASSERT_EQ(count, text == poi_text_a ? 30 : 40);
    }
    // Held in an optional so that reset() ends the table access before the assertion and the
    // yield, without a nested scope.
    std::optional<quest_table_access> held(std::in_place);
    const int32_t records = held->table.count;
    bool whole = records == 50 || records == 60;
    for (int i = 0; whole && i < records; ++i) {
      const QuestMarkerRecord& r = held->table.records[i];
      // A 50-record table must be the "Main" batch with the quest_main_red icon; a 60-record table
      // must be the "Side" batch with the quest_side_yellow icon.
      whole = records == 50 ? r.marker_pos[0] == 300.0f + i && strcmp(r.icon, "quest_main_red") == 0
                            : r.marker_pos[0] == 400.0f + i && strcmp(r.icon, "quest_side_yellow") == 0;
    }
    held.reset();
    // An empty table has nothing to compare, so it does not count toward the 300.
    if (records != 0) {
      ++tables;
      ASSERT_TRUE(whole) << "a quest table of " << records << " records mixes two batches";
    }
    // Yields so the two feeder threads keep making progress on a busy machine.
    SwitchToThread();
  }
  // Both threads are stopped and joined before the final counts are checked, so no feeder outlives
  // the batches it reads.
  stop.store(true);
  one.join();
  two.join();
  EXPECT_GE(payloads, 300);
  EXPECT_GE(tables, 300);
}
