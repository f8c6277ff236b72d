// The quest marker rebuild: classification, letters, texts, carry-over and limits.
#include "feed_fixture.h"

using namespace feed_test;

// Each test starts from an empty quest table: SetUp clears the records after the base setup, so
// counts and carried-over shown positions come only from the test's own batches.
class QuestRecords : public FeedTest {
 protected:
  void SetUp() override {
    FeedTest::SetUp();
    clear_quest_records();
  }
  // One "QuestMarkers" batch of these markers.
  void feed_quests(const std::vector<Quest>& quests) {
    // Each Quest becomes one engine object, and pass() hands the feed the array descriptor the
    // engine would.
    UiArray array;
    for (const Quest& q : quests) array.add(nullptr, quest_object(q));
    feed("QuestMarkers", array.pass());
  }
  // Moves a record's shown position, as the live compass does.
  void show_at(int record, float x, float y) {
    // The write goes through the held access to the live table; quest_table() returns a copy, so
    // writing to that would leave the table unchanged.
    quest_table_access held;
    held.table.records[record].shown_pos[0] = x;
    held.table.records[record].shown_pos[1] = y;
  }
  // Returned as a vector so one EXPECT_EQ compares both coordinates and prints them on failure.
  static std::vector<float> shown(int record) {
    const QuestTable table = quest_table();
    return {table.records[record].shown_pos[0], table.records[record].shown_pos[1]};
  }
};

TEST_F(QuestRecords, IconComesFromLabelAndClass) {
  struct Case {
    const char* label;
    int32_t marker_class;
    const char* icon;
  };
  // Traced from the cases: the exact, case-sensitive labels Main, Side and Racing keep their word,
  // and any other label gives "activity". Class 4 gives activity_pink even for Main and Side.
  // Racing keeps its word only for class 0 and for classes with no colour. Classes 0 to 5 map to
  // red, yellow, blue, orange, pink and violet; 7, -1 and -5 give "none".
  const Case cases[] = {
      {"Side", 1, "quest_side_yellow"},      {"Racing", 1, "quest_activity_yellow"},
      {"Racing", 0, "quest_racing_red"},     {"Main", 7, "quest_main_none"},
      {"Main", 4, "quest_activity_pink"},    {"Side", 4, "quest_activity_pink"},
      {"main", 0, "quest_activity_red"},     {"Racing", 2, "quest_activity_blue"},
      {"Racing", -1, "quest_racing_none"},   {"Main", 2, "quest_main_blue"},
      {"", 3, "quest_activity_orange"},      {"Other", 5, "quest_activity_violet"},
      {"Side", -5, "quest_side_none"},       {"Mainline", 0, "quest_activity_red"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    feed_quests({{10.0f, 10.0f, c.label, c.marker_class, 0, nullptr, nullptr}});
    ASSERT_EQ(quest_table().count, 1);
    EXPECT_STREQ(quest_table().records[0].icon, c.icon);
    EXPECT_EQ(quest_table().records[0].marker_class, c.marker_class);
  }
}

TEST_F(QuestRecords, LetterComesFromTheNumber) {
  struct Case {
    uint32_t number;
    const char* letter;
  };
  // The letter is the number modulo 26, so 99999 % 26 = 3 gives D; from 100000 up the letter is
  // empty. marker_number still keeps the raw value, so 0xFFFFFFFF reads back as -1.
  const Case cases[] = {{0, "A"}, {25, "Z"}, {26, "A"}, {27, "B"}, {99999, "D"}, {100000, ""}, {0xFFFFFFFF, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    feed_quests({{10.0f, 10.0f, "Main", 0, c.number, nullptr, nullptr}});
    EXPECT_STREQ(quest_table().records[0].letter, c.letter);
    EXPECT_EQ(quest_table().records[0].marker_number, static_cast<int32_t>(c.number));
  }
}

TEST_F(QuestRecords, TextsAreCopiedAndABadKeyPointerIsNoKey) {
  feed_quests({{1.0f, 2.0f, "Side", 1, 3, "The Well:find the bucket", "Find the bucket"}});
  EXPECT_STREQ(quest_table().records[0].marker_key, "The Well:find the bucket");
  EXPECT_STREQ(quest_table().records[0].objective_name, "Find the bucket");
  EXPECT_EQ(quest_table().records[0].marker_pos[0], 1.0f);
  EXPECT_EQ(quest_table().records[0].shown_pos[1], 2.0f);

  UiArray array;
  // A low address, a high user-space address and released memory must each become an empty key,
  // while the 60-character objective is cut to 47.
  for (uintptr_t key : {uintptr_t{0x10000}, uintptr_t{0x7FFFFFFFFFFF},
                        reinterpret_cast<uintptr_t>(heap.unreadable(EngineHeap::Unreadable::released))}) {
    char* object = quest_object({5.0f, 5.0f, "Main", 0, 1, nullptr, std::string(60, 'o').c_str()});
    put(object, QUEST_MARKER_KEY, key);
    array.add(nullptr, object);
  }
  feed("QuestMarkers", array.pass());
  ASSERT_EQ(quest_table().count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(quest_table().records[i].marker_key, "") << i;
    EXPECT_EQ(std::string(quest_table().records[i].objective_name), std::string(47, 'o'));
  }
}

TEST_F(QuestRecords, UnusableMarkersAreLeftOut) {
  UiArray array;
  array.add(nullptr, nullptr);
  array.add(nullptr, heap.unreadable(EngineHeap::Unreadable::no_access));
  array.add(nullptr, heap.unreadable(EngineHeap::Unreadable::guard));
  array.add(nullptr, heap.unreadable(EngineHeap::Unreadable::released));
  // Only the last marker survives. The others are null, unreadable or too short, at (0, 0), or off
  // the map; (0, 5) counts as on the map because only one coordinate is zero.
  array.add(nullptr, heap.before_no_access(0x48));  // its 76 bytes run into a no-access page
  array.add(nullptr, quest_object({0.0f, 0.0f, "Main", 0, 0, nullptr, nullptr}));
  array.add(nullptr, quest_object({9000.0f, 1.0f, "Main", 0, 0, nullptr, nullptr}));
  array.add(nullptr, quest_object({1.0f, -200.0f, "Main", 0, 0, nullptr, nullptr}));
  array.add(nullptr, quest_object({0.0f, 5.0f, "Side", 2, 1, nullptr, nullptr}));
  feed("QuestMarkers", array.pass());
  ASSERT_EQ(quest_table().count, 1);
  EXPECT_STREQ(quest_table().records[0].icon, "quest_side_blue");
}

TEST_F(QuestRecords, BatchLimitsAndAnEmptyBatch) {
  auto many = [](int n) {
    std::vector<Quest> quests;
    for (int i = 0; i < n; ++i) quests.push_back({1.0f + i, 1.0f, "Main", 0, static_cast<uint32_t>(i), nullptr, nullptr});
    return quests;
  };
  feed_quests(many(400));
  // 400 markers are accepted, and the table keeps the first QUEST_RECORD_CAPACITY of them in batch
  // order.
  ASSERT_EQ(quest_table().count, QUEST_RECORD_CAPACITY);
  for (int i = 0; i < QUEST_RECORD_CAPACITY; ++i) ASSERT_EQ(quest_table().records[i].marker_number, i);

  // A batch of 401 is refused whole, so the table from the 400-marker batch stays as it was.
  feed_quests(many(401));
  EXPECT_EQ(quest_table().count, QUEST_RECORD_CAPACITY);
  EXPECT_EQ(quest_table().records[0].marker_pos[0], 1.0f) << "401 markers change nothing";
  menu_open.store(0);
  // An empty batch is not refused: it empties the table and still marks the menu as open.
  feed_quests({});
  EXPECT_EQ(quest_table().count, 0);
  EXPECT_EQ(menu_open.load(), 1);
}

TEST_F(QuestRecords, ShownPositionCarriesOverByKeyThenByNearness) {
  // Nearness is measured from each old record's marker position, not from its moved shown
  // position.
  feed_quests({{100.0f, 100.0f, "Main", 0, 0, "Q:a", nullptr},
               {500.0f, 500.0f, "Side", 1, 1, nullptr, nullptr},
               {800.0f, 800.0f, "Side", 1, 2, nullptr, nullptr},
               {810.0f, 800.0f, "Side", 1, 3, nullptr, nullptr}});
  show_at(0, 111.0f, 112.0f);
  show_at(1, 501.0f, 502.0f);
  show_at(2, 801.0f, 802.0f);
  show_at(3, 811.0f, 812.0f);

  feed_quests({
      // The key finds its record however far the marker moved.
      {300.0f, 300.0f, "Main", 0, 0, "Q:a", nullptr},
      // A key no record has keeps its own position, though a keyless record is near.
      {505.0f, 500.0f, "Main", 0, 0, "Q:new", nullptr},
      // Keyless: the nearest unclaimed record closer than 50 units.
      {520.0f, 500.0f, "Side", 1, 1, nullptr, nullptr},
      // A second keyless marker near the same record keeps its own position.
      {521.0f, 500.0f, "Side", 1, 1, nullptr, nullptr},
      // Equally near two records (5 from 800 and from 810): the earlier one wins.
      {805.0f, 800.0f, "Side", 1, 3, nullptr, nullptr},
      // Exactly 50 units from the one record left unclaimed is not closer than 50.
      {860.0f, 800.0f, "Side", 1, 2, nullptr, nullptr},
  });
  // Traced: Q:a takes old record 0. Q:new has no matching key and keeps its own position, although
  // keyless record 1 lies 5 units away. The marker at 520 is 20 units from record 1 and takes it.
  // The one at 521 finds record 1 claimed. The one at 805 ties between records 2 and 3 and takes
  // 2. The one at 860 is exactly 50 from record 3 and keeps its own position.
  ASSERT_EQ(quest_table().count, 6);
  EXPECT_EQ(shown(0), (std::vector<float>{111.0f, 112.0f}));
  EXPECT_EQ(shown(1), (std::vector<float>{505.0f, 500.0f}));
  EXPECT_EQ(shown(2), (std::vector<float>{501.0f, 502.0f}));
  EXPECT_EQ(shown(3), (std::vector<float>{521.0f, 500.0f}));
  EXPECT_EQ(shown(4), (std::vector<float>{801.0f, 802.0f}));
  EXPECT_EQ(shown(5), (std::vector<float>{860.0f, 800.0f}));
  EXPECT_EQ(quest_table().records[0].marker_pos[0], 300.0f) << "the marker's own position is the new one";
}

// 49.9999996 units apart: the squares summed in float round up to exactly 2500 and would
// let the record go; measured exactly, the marker is closer than 50 and carries over.
TEST_F(QuestRecords, AKeylessMarkerJustUnder50UnitsAwayCarriesOver) {
  feed_quests({{1000.0f, 1000.0f, "Side", 1, 1, nullptr, nullptr}});
  show_at(0, 1011.0f, 1012.0f);
  // The exact coordinates matter: only they put the distance just below 50 while its float sum
  // reaches 2500.
  feed_quests({{1049.9447021484375f, 997.6491088867188f, "Side", 1, 1, nullptr, nullptr}});
  ASSERT_EQ(quest_table().count, 1);
  EXPECT_EQ(shown(0), (std::vector<float>{1011.0f, 1012.0f}));
}

TEST_F(QuestRecords, SaveLoadResetEmptiesTheTable) {
  feed_quests({{1.0f, 1.0f, "Main", 0, 0, nullptr, nullptr}});
  ASSERT_EQ(quest_table().count, 1);
  // Clearing empties the table outright, whatever a later batch would have carried over.
  clear_quest_records();
  EXPECT_EQ(quest_table().count, 0);
}
