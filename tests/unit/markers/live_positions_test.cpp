// The quest record text: live compass positions, de-duplication, matching, the text and its limits.
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "comma_locale.h"
#include "core/engine.h"
#include "feed_fixture.h"
#include "markers/completion.h"
#include "markers/live_positions.h"
#include "markers/obj_finished_detour.h"

using namespace feed_test;

namespace {
struct Published {
  bool raised;
  std::string text;
  int32_t count;
};

uint64_t engine_obj_finished(void* context, void* record) {
  return reinterpret_cast<uintptr_t>(context) + 3 * reinterpret_cast<uintptr_t>(record);
}
}  // namespace

class LivePositions : public FeedTest {
 protected:
  void SetUp() override {
    FeedTest::SetUp();
    clear_quest_records();
    compass_count.store(0);
    menu_open.store(0);
  }

  void add_record(float x, float y, const char* icon, const char* letter, int32_t marker_class = 0,
                  int32_t number = 0) {
    quest_table_access held;
    QuestMarkerRecord& record = held.table.records[held.table.count++];
    record = QuestMarkerRecord{};
    record.marker_pos[0] = record.shown_pos[0] = x;
    record.marker_pos[1] = record.shown_pos[1] = y;
    snprintf(record.icon, sizeof record.icon, "%s", icon);
    snprintf(record.letter, sizeof record.letter, "%s", letter);
    record.marker_class = marker_class;
    record.marker_number = number;
  }
  // The compass objects as the UI feed left them, stale or not.
  static void captured(const std::vector<char*>& objects) {
    for (size_t i = 0; i < objects.size(); ++i) compass_objects[i].store(objects[i]);
    compass_count.store(static_cast<int32_t>(objects.size()));
  }
  // One run with the 50 ms since the last one passed.
  static Published refresh() {
    quest_text_state = QuestTextState{};
    return refresh_if_due();
  }
  static Published refresh_if_due() { return published(refresh_quest_text()); }
  static Published published(QuestText text) {
    return {text.records != nullptr, text.records ? text.records : "", text.count};
  }
  static std::vector<float> shown(int record) {
    const QuestTable table = quest_table();
    return {table.records[record].shown_pos[0], table.records[record].shown_pos[1]};
  }
  // Moves a record's shown position, as a refresh does.
  static void show_at(int record, float x, float y) {
    quest_table_access held;
    held.table.records[record].shown_pos[0] = x;
    held.table.records[record].shown_pos[1] = y;
  }
};

TEST_F(LivePositions, QuestTextListsTheTableInOrderWithOneDecimalEachRecordEndingInItsLetter) {
  add_record(1520.5f, 830.0f, "quest_main_red", "C");
  add_record(-12.5f, 400.0f, "quest_activity_orange", "");
  const Published published = refresh();
  EXPECT_TRUE(published.raised);
  EXPECT_EQ(published.text, "1520.5,830.0,1,quest_main_red,C;-12.5,400.0,1,quest_activity_orange,");
  EXPECT_EQ(published.count, 2);
}

// Another module of the game switched the shared C runtime to a decimal comma: every
// number still has its full stop, rounded from the exact value with ties to even, live
// positions from the compass included.
TEST_F(LivePositions, QuestTextKeepsTheFullStopUnderALocaleWithADecimalComma) {
  CommaLocale comma;
  ASSERT_TRUE(comma.took()) << "\"%.1f\" still writes " << CommaLocale::printf_half();
  add_record(1520.5f, 830.0f, "quest_main_red", "C");
  add_record(0.25f, 0.75f, "quest_side_yellow", "", 1, 2);
  add_record(-0.05f, 8999.25f, "quest_activity_orange", "H", 3, 7);
  captured({compass_marker(1049.9447021484375f, 997.6491088867188f, 3, 7)});
  EXPECT_EQ(refresh().text,
            "1520.5,830.0,1,quest_main_red,C;0.2,0.8,1,quest_side_yellow,;1049.9,997.6,1,quest_activity_orange,H");
  compass_count.store(0);
  show_at(2, -0.05f, 8999.25f);
  EXPECT_EQ(refresh().text,
            "1520.5,830.0,1,quest_main_red,C;0.2,0.8,1,quest_side_yellow,;-0.1,8999.2,1,quest_activity_orange,H");
}

TEST_F(LivePositions, EmptyTableStillPublishesAnEmptyTextWithCountZero) {
  add_record(1, 2, "quest_main_red", "A");
  ASSERT_EQ(refresh().count, 1);  // the last text had a record
  clear_quest_records();
  const Published published = refresh();
  EXPECT_TRUE(published.raised);
  EXPECT_EQ(published.text, "");
  EXPECT_EQ(published.count, 0);
}

// Compass markers closer than 6 units are one marker: the second one is dropped and moves
// nothing. At 6 units or more it is a marker of its own and takes the other record.
TEST_F(LivePositions, CompassMarkersCloserThanSixUnitsAreOneLivePoint) {
  struct Case {
    float dx, dy;
    bool second_moves;
  };
  const Case cases[] = {{3, 4, false}, {6, 0, true}, {0, -6, true}, {4.2f, 4.2f, false}, {4.3f, 4.3f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    clear_quest_records();
    add_record(100, 100, "quest_side_yellow", "C", 1, 2);
    add_record(3000, 3000, "quest_side_yellow", "C", 1, 2);
    captured({compass_marker(200, 200, 1, 2), compass_marker(200 + c.dx, 200 + c.dy, 1, 2)});
    refresh();
    EXPECT_EQ(shown(0), (std::vector<float>{200, 200})) << "the first marker moves the record nearest to it";
    EXPECT_EQ(shown(1), c.second_moves ? (std::vector<float>{200 + c.dx, 200 + c.dy})
                                       : (std::vector<float>{3000, 3000}));
  }
}

// A compass object is read again when it is used: one freed, re-protected or re-used for
// another kind of object since the UI thread captured it counts as absent.
TEST_F(LivePositions, CompassObjectsThatMatchNoRecordOrAreNoLongerQuestMarkersMoveNothing) {
  add_record(100, 100, "quest_main_red", "C", 1, 2);
  add_record(500, 500, "quest_activity_orange", "H", 3, 7);
  char* cut_short = heap.before_no_access(0x50);  // its type readable, its 96 bytes not
  put(cut_short, COMPASS_OBJECT_TYPE, COMPASS_QUEST_TYPE);
  captured({
      nullptr,
      compass_marker(150, 150, 1, 3),            // another number
      compass_marker(160, 160, 2, 2),            // another class
      compass_marker(170, 170, 1, 2, 2),         // now an object of type 2
      heap.unreadable(EngineHeap::Unreadable::no_access),
      heap.unreadable(EngineHeap::Unreadable::guard),
      heap.unreadable(EngineHeap::Unreadable::released),
      cut_short,
      compass_marker(0, 0, 1, 2),                // the engine's "no position"
      compass_marker(9000, 10, 1, 2),            // on the map's edge
      compass_marker(10, -200, 1, 2),
      compass_marker(NAN, 10, 1, 2),
  });
  const Published nothing = refresh();
  EXPECT_EQ(nothing.text, "100.0,100.0,1,quest_main_red,C;500.0,500.0,1,quest_activity_orange,H");

  // A good marker after all of them is still used.
  compass_objects[12].store(compass_marker(450.2f, 460.7f, 3, 7));
  compass_count.store(13);
  EXPECT_EQ(refresh().text, "100.0,100.0,1,quest_main_red,C;450.2,460.7,1,quest_activity_orange,H");
}

// Two markers of one class and number: the first in compass order takes the record nearer
// to it, the second the other one however far; a record of another number is never taken,
// and on a tie the earlier record wins.
TEST_F(LivePositions, EachMarkerTakesTheNearestUnclaimedRecordOfItsClassAndNumber) {
  add_record(100, 100, "quest_main_red", "E", 0, 4);
  add_record(500, 500, "quest_main_red", "E", 0, 4);
  add_record(450, 450, "quest_main_red", "F", 0, 5);
  add_record(10, 10, "quest_activity_violet", "B", 5, 1);
  add_record(10, 10, "quest_activity_violet", "B", 5, 1);
  captured({compass_marker(440, 440, 0, 4), compass_marker(8000, 8000, 0, 4), compass_marker(20, 10, 5, 1)});
  refresh();
  EXPECT_EQ(shown(0), (std::vector<float>{8000, 8000}));
  EXPECT_EQ(shown(1), (std::vector<float>{440, 440}));
  EXPECT_EQ(shown(2), (std::vector<float>{450, 450}));
  EXPECT_EQ(shown(3), (std::vector<float>{20, 10}));
  EXPECT_EQ(shown(4), (std::vector<float>{10, 10}));

  // The moved positions stay: the next run starts from them.
  captured({compass_marker(7990, 7990, 0, 4)});
  refresh();
  EXPECT_EQ(shown(0), (std::vector<float>{7990, 7990}));
  EXPECT_EQ(shown(1), (std::vector<float>{440, 440}));
}

// Long icons make 128 records overflow the 8191 characters: the text ends with the last
// record that fits whole, and the count is the records in it. A record that ends exactly
// on the last character fits; one character more does not.
TEST_F(LivePositions, OverflowingTextEndsWithTheLastWholeRecordAndTheCountMatches) {
  const std::string icon = "quest_" + std::string(QUEST_ICON_CAPACITY - 7, 'x');  // 47 characters
  // Record i at (-199.5 + i, 8999.25 - i), i below 128: y is a tie, which goes to the even digit 2.
  const auto record_text = [](int i, const std::string& icon) {
    return (i ? ";-" : "-") + std::to_string(199 - i) + ".5," + std::to_string(8999 - i) + ".2,1," + icon + ",Z";
  };
  for (int over : {0, 1}) {
    SCOPED_TRACE(over ? "one character over" : "exactly full");
    clear_quest_records();
    std::string expected;
    int i = 0;
    while (expected.size() + record_text(i, icon).size() <= QUEST_PAYLOAD_CAPACITY - 1) {
      add_record(-199.5f + i, 8999.25f - i, icon.c_str(), "Z");
      expected += record_text(i++, icon);
    }
    // The record after them is made to end exactly on the last character, or one beyond.
    const size_t room = QUEST_PAYLOAD_CAPACITY - 1 - expected.size();
    const std::string last_icon = icon.substr(0, icon.size() - (record_text(i, icon).size() - room) + over);
    ASSERT_GT(last_icon.size(), 6u);
    add_record(-199.5f + i, 8999.25f - i, last_icon.c_str(), "Z");
    if (!over) expected += record_text(i, last_icon);
    while (quest_table().count < QUEST_RECORD_CAPACITY) add_record(1, 1, icon.c_str(), "Z");

    const Published published = refresh();
    const std::string first_two = "-199.5,8999.2,1," + icon + ",Z;-198.5,8998.2,1," + icon + ",Z;";
    EXPECT_EQ(published.text.substr(0, first_two.size()), first_two);
    EXPECT_EQ(published.text, expected);
    EXPECT_EQ(published.text.size(), QUEST_PAYLOAD_CAPACITY - 1 - (over ? room : 0));
    EXPECT_EQ(published.count, i + (over ? 0 : 1));
  }
}

TEST_F(LivePositions, RunsAtMostEvery50msAndNeverWhileAMenuIsShown) {
  add_record(1, 2, "quest_main_red", "A");
  // 30 ms after the last run it waits. A check held up until 50 ms had gone by proves
  // nothing (and may rightly run), so on a loaded machine it is made again.
  bool checked = false;
  for (int attempt = 0; attempt < 100 && !checked; ++attempt) {
    const uint64_t start = GetTickCount64();
    const uint64_t thirty_ago = start - 30;
    quest_text_state.refresh_time = thirty_ago;
    const bool raised = refresh_if_due().raised;
    if (GetTickCount64() - start >= 20) continue;
    checked = true;
    EXPECT_FALSE(raised);
    EXPECT_EQ(quest_text_state.refresh_time, thirty_ago);
  }
  ASSERT_TRUE(checked) << "every check was held up for 20 ms";

  quest_text_state.refresh_time = GetTickCount64() - QUEST_REFRESH_MS;
  const uint64_t before = GetTickCount64();
  EXPECT_TRUE(refresh_if_due().raised);
  EXPECT_GE(quest_text_state.refresh_time, before);

  menu_open.store(1);
  quest_text_state = QuestTextState{};
  EXPECT_FALSE(refresh_if_due().raised);
  EXPECT_EQ(quest_text_state.refresh_time, 0u) << "a menu leaves the last run time alone";
  menu_open.store(0);
  EXPECT_TRUE(refresh_if_due().raised) << "the first frame after the menu runs at once";
}

// Through the UI feed: the map's rebuild makes the records, the compass moves them, and
// the next rebuild keeps the live position by the marker's key.
TEST_F(LivePositions, RecordsFollowTheCompassTheUiFeedCaptures) {
  UiArray quests;
  quests.add(nullptr, quest_object({700, 800, "Side", 1, 2, "The Well:find the bucket", "Find the bucket"}));
  quests.add(nullptr, quest_object({1520.5f, 830, "Main", 0, 28, "Red Road:reach the gate", "Reach the gate"}));
  feed("QuestMarkers", quests.pass());
  ASSERT_EQ(quest_table().count, 2);
  EXPECT_FALSE(refresh().raised) << "the map is a menu";

  char* well = compass_marker(705.5f, 800, 1, 2);
  UiArray compass;
  compass.add(compass_object(1), nullptr);
  compass.add(well, nullptr);
  compass.add(compass_marker(1520.5f, 820.3f, 0, 28), nullptr);
  feed("CompassMarkers", compass.pass());
  EXPECT_EQ(refresh().text, "705.5,800.0,1,quest_side_yellow,C;1520.5,820.3,1,quest_main_red,C");
  put(well, COMPASS_OBJECT_X, 711.0f);
  EXPECT_EQ(refresh().text, "711.0,800.0,1,quest_side_yellow,C;1520.5,820.3,1,quest_main_red,C");

  feed("QuestMarkers", quests.pass());
  feed("CompassMarkers", UiArray().pass());
  EXPECT_EQ(refresh().text, "711.0,800.0,1,quest_side_yellow,C;1520.5,820.3,1,quest_main_red,C");
}

// The UI thread rebuilds the table and feeds the compass while this thread, as the update
// thread does, removes finished objectives' records and writes the text: every text holds
// whole records, each of one marker, and its count.
TEST_F(LivePositions, QuestTextStaysWholeWhileTheUiThreadRebuildsAndRecordsAreRemoved) {
  constexpr int MARKERS = 120;
  std::vector<std::string> keys, objectives;
  for (int i = 0; i < MARKERS; ++i) {
    keys.push_back("Q" + std::to_string(i) + ":step");
    objectives.push_back("Step " + std::to_string(i));
  }
  // "Main" markers by class: red, yellow and blue are main quests, the other colours activities.
  const char* const MAIN_ICONS[] = {"quest_main_red",        "quest_main_yellow",   "quest_main_blue",
                                    "quest_activity_orange", "quest_activity_pink", "quest_activity_violet"};
  // Marker i at (1000 + 10i, 2000 + 10i), its compass marker one unit further on both axes.
  UiArray all, some, compass;
  for (int i = 0; i < MARKERS; ++i) {
    const float x = 1000.0f + 10 * i, y = 2000.0f + 10 * i;
    char* marker = quest_object({x, y, "Main", i % 6, static_cast<uint32_t>(i), keys[i].c_str(), objectives[i].c_str()});
    all.add(nullptr, marker);
    if (i % 3 == 0) some.add(nullptr, marker);
    if (i < COMPASS_CAPACITY) compass.add(compass_marker(x + 1, y + 1, i % 6, i), nullptr);
  }
  void* const batches[3] = {all.pass(), some.pass(), compass.pass()};
  orig_obj_finished = engine_obj_finished;
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    for (int n = 0; !stop.load(); ++n) {
      NameRecord name{n % 4 == 3 ? "CompassMarkers" : "QuestMarkers"};
      call_function_detour(nullptr, &name, batches[n % 4 == 3 ? 2 : n % 2]);
    }
  });

  // Until 300 texts with records in them, however slowly a loaded machine runs the UI thread.
  int texts = 0, with_records = 0;
  const ULONGLONG give_up_at = GetTickCount64() + 60000;
  for (int round = 0; with_records < 300 && GetTickCount64() < give_up_at; ++round) {
    const int i = round * 7 % MARKERS;
    const std::string quest = "Q" + std::to_string(i);
    uintptr_t record[3] = {0, reinterpret_cast<uintptr_t>(quest.c_str()),
                           reinterpret_cast<uintptr_t>(objectives[i].c_str())};
    obj_finished_detour(nullptr, record);
    drain_completions();
    const Published published = refresh();
    if (!published.raised) continue;  // the map was being fed: a menu
    ++texts;
    int count = 0;
    std::string rest = published.text;
    while (!rest.empty()) {
      const size_t end = rest.find(';');
      const std::string one = rest.substr(0, end);
      rest = end == std::string::npos ? "" : rest.substr(end + 1);
      ++count;
      float x = 0, y = 0;
      char icon[64] = {}, letter = 0;
      ASSERT_EQ(sscanf(one.c_str(), "%f,%f,1,%63[^,],%c", &x, &y, icon, &letter), 4) << one;
      const int marker = static_cast<int>((x - 1000.0f) / 10.0f);
      ASSERT_TRUE(marker >= 0 && marker < MARKERS) << one;
      ASSERT_EQ(y - x, 1000.0f) << one;
      ASSERT_LE(x - (1000.0f + 10 * marker), 1.0f) << one;
      ASSERT_STREQ(icon, MAIN_ICONS[marker % 6]) << one;
      ASSERT_EQ(letter, 'A' + marker % 26) << one;
    }
    ASSERT_EQ(count, published.count) << published.text;
    with_records += count > 0;
  }
  stop.store(true);
  ui.join();
  EXPECT_EQ(with_records, 300) << "of " << texts << " texts";
}

// A rebuild holds the table while it replaces it: the text waits for the new table and
// never shows the half-written one.
TEST_F(LivePositions, TextWaitsForATableBeingReplaced) {
  add_record(1, 2, "quest_main_red", "A");
  std::optional<quest_table_access> held(std::in_place);
  QuestTable& table = held->table;
  table.records[0].shown_pos[0] = 999;  // half-written
  quest_text_state = QuestTextState{};
  // The update thread runs into the held lock: once it is under way, 100 ms is ample for
  // that even on a loaded machine (before it starts, a wait proves nothing).
  std::atomic<bool> under_way{false};
  std::atomic<bool> written{false};
  Published published;
  std::thread update([&] {
    under_way.store(true);
    published = refresh_if_due();
    written.store(true);
  });
  while (!under_way.load()) Sleep(1);
  Sleep(100);
  EXPECT_FALSE(written.load()) << "a text written from a table half replaced";
  table.records[0].shown_pos[0] = 5;
  snprintf(table.records[0].icon, sizeof table.records[0].icon, "quest_side_blue");
  held.reset();
  update.join();
  EXPECT_TRUE(published.raised);
  EXPECT_EQ(published.text, "5.0,2.0,1,quest_side_blue,A");
}
