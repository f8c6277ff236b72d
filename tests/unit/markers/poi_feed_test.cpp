// The point-of-interest feed: which points become records, how they read, and the payload.
#include <atomic>
#include <cstdio>
#include <thread>

#include "comma_locale.h"
#include "feed_fixture.h"

using namespace feed_test;

namespace {
struct Payload {
  std::string text;
  int32_t count;
};

// Claims the payload as the update detour does; empty text when nothing new was published.
Payload take() {
  static char out[POI_PAYLOAD_CAPACITY];
  int32_t count = -1;
  if (!claim_poi_payload(out, &count)) return {"", -1};
  return {out, count};
}

int count_records(const std::string& text) {
  if (text.empty()) return 0;
  int records = 1;
  for (char c : text) records += c == ';';
  return records;
}
}  // namespace

class PoiFeed : public FeedTest {
 protected:
  Payload feed_pois(UiArray& array) {
    feed("PoiMarkers", array.pass());
    return take();
  }
  // A payload pending for the pak ("15.0,5.0,6,Inn,") with the capture flag cleared, so a
  // batch that must change nothing can be seen to leave both as they are.
  void publish_inn_then_clear_capture() {
    UiArray good;
    good.add(nullptr, poi_object(5.0f, 5.0f, "Inn"));
    feed("PoiMarkers", good.pass());
    poi_feed_captured.store(0);
  }
};

TEST_F(PoiFeed, TwoPointsGiveTheCountThenTheirRecords) {
  UiArray array;
  array.add(nullptr, poi_object(10.0f, 20.0f, nullptr));
  array.add(nullptr, poi_object(30.5f, 40.0f, "Well", POI_UNDISCOVERED));
  menu_open.store(0);
  const Payload payload = feed_pois(array);
  EXPECT_EQ(payload.text, "210.0,20.0,6,Poi,;30.5,40.0,6,Well_undiscovered,");
  EXPECT_EQ(payload.count, 2);
  EXPECT_EQ(menu_open.load(), 1) << "the world map is a menu";
  EXPECT_EQ(poi_feed_captured.load(), 1);
  EXPECT_EQ(take().count, -1) << "a batch is passed on once";
}

// Another module of the game switched the shared C runtime to a decimal comma: every
// number still has its full stop, rounded from the exact value with ties to even.
TEST_F(PoiFeed, RecordsKeepTheFullStopUnderALocaleWithADecimalComma) {
  CommaLocale comma;
  ASSERT_TRUE(comma.took()) << "\"%.1f\" still writes " << CommaLocale::printf_half();
  UiArray array;
  array.add(nullptr, poi_object(210.0f, 20.0f, nullptr));
  array.add(nullptr, poi_object(0.25f, 0.75f, "Tie", POI_UNDISCOVERED));
  array.add(nullptr, poi_object(-0.05f, 8999.25f, "Edge"));
  array.add(nullptr, poi_object(0.15f, -199.95f, "Low"));
  const Payload payload = feed_pois(array);
  EXPECT_EQ(payload.text, "4210.0,20.0,6,Poi,;0.2,0.8,6,Tie_undiscovered,;-0.1,8999.2,6,Edge,;0.2,-199.9,6,Low,");
  EXPECT_EQ(payload.count, 4);
}

TEST_F(PoiFeed, NamesAreCleanedForTheRecordText) {
  struct Case {
    const char* name;
    int32_t discovery;
    const char* shown;
  };
  const Case cases[] = {
      {"Old Mill;North,Gate", 0, "Old_Mill_North_Gate"},
      {"", 1, "Poi_undiscovered"},
      {nullptr, 0, "Poi"},
      {"Tab\tcut", 0, "Tab"},
      {"Dock", 2, "Dock"},
      {"0123456789012345678901234567890123456789012345678901234", 1,
       "01234567890123456789012345678901234567890123456_undiscovered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    UiArray array;
    array.add(nullptr, poi_object(1.0f, 2.0f, c.name, c.discovery));
    EXPECT_EQ(feed_pois(array).text, std::string("11.0,2.0,6,") + c.shown + ",");
  }
}

TEST_F(PoiFeed, OnlyPositionsOnTheMapAreSent) {
  struct Case {
    float x, y;
    bool sent;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {0.0f, 0.0f, false},       {0.0f, 5.0f, true},         {5.0f, 0.0f, true},       {-200.0f, 10.0f, false},
      {9000.0f, 10.0f, false},   {10.0f, -200.0f, false},    {10.0f, 9000.0f, false},  {-199.9f, 8999.9f, true},
      {nan, 10.0f, false},       {10.0f, nan, false},        {-0.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    UiArray array;
    array.add(nullptr, poi_object(c.x, c.y, "P"));
    array.add(nullptr, poi_object(1.0f, 1.0f, "Anchor"));  // keeps every batch non-empty
    EXPECT_EQ(feed_pois(array).count, c.sent ? 2 : 1);
  }
}

TEST_F(PoiFeed, AtMost600RecordsAndTheTextEndsWithAWholeRecord) {
  UiArray many;
  for (int i = 0; i < 601; ++i) many.add(nullptr, poi_object(1.0f + i, 2.0f, "P"));
  const Payload capped = feed_pois(many);
  EXPECT_EQ(capped.count, 600);
  EXPECT_EQ(capped.text.substr(0, 4), "6001");
  EXPECT_EQ(count_records(capped.text), 600);

  // Long names: about 75 bytes a record, so 4000 of them overflow the 24000-byte text.
  UiArray long_names;
  const std::string name(47, 'n');
  for (int i = 0; i < 4000; ++i) long_names.add(nullptr, poi_object(1000.5f + i, 2000.25f, name.c_str(), 1));
  const Payload overflowing = feed_pois(long_names);
  const std::string records = overflowing.text.substr(std::to_string(overflowing.count).size());
  EXPECT_LE(records.size(), POI_TEXT_CAPACITY - 1);
  EXPECT_GT(records.size(), POI_TEXT_CAPACITY - 100) << "as many records as fit";
  EXPECT_EQ(count_records(records), overflowing.count);
  EXPECT_EQ(records.back(), ',') << "the last record is whole";
  EXPECT_NE(records.rfind(name + "_undiscovered,"), std::string::npos);
}

TEST_F(PoiFeed, BatchWithoutAUsableRecordKeepsTheLastPayloadAndFlags) {
  publish_inn_then_clear_capture();

  UiArray useless;
  useless.add(nullptr, nullptr);
  useless.add(nullptr, heap.unreadable(EngineHeap::Unreadable::no_access));
  useless.add(nullptr, heap.unreadable(EngineHeap::Unreadable::guard));
  useless.add(nullptr, heap.unreadable(EngineHeap::Unreadable::released));
  useless.add(nullptr, heap.before_no_access(0x40));  // its 68 bytes run into a no-access page
  useless.add(nullptr, poi_object(0.0f, 0.0f, "Nowhere"));
  feed("PoiMarkers", useless.pass());
  UiArray empty;
  feed("PoiMarkers", empty.pass());

  EXPECT_EQ(poi_dirty.load(), 1);
  EXPECT_EQ(poi_feed_captured.load(), 0);
  EXPECT_EQ(take().text, "15.0,5.0,6,Inn,");
}

// An array the engine could not have meant (over 4000 elements, its ends null or
// reversed, its descriptor unreadable) is left alone like a batch without records: the
// last payload, its count and both flags stay as they were.
TEST_F(PoiFeed, MalformedOrOversizedBatchKeepsTheLastPayloadAndFlags) {
  publish_inn_then_clear_capture();

  UiArray oversized;
  for (int i = 0; i < 4001; ++i) oversized.add(nullptr, poi_object(10.0f + i, 20.0f, "P"));
  UiArray reversed;
  reversed.add(nullptr, poi_object(7.0f, 7.0f, "Reversed"));
  reversed.add(nullptr, poi_object(8.0f, 8.0f, "Reversed"));
  reversed.pass();
  std::swap(reversed.descriptor[0], reversed.descriptor[1]);
  UiArray null_begin, null_end;
  null_begin.add(nullptr, poi_object(9.0f, 9.0f, "NullBegin"));
  null_begin.pass();
  null_begin.descriptor[0] = 0;
  null_end.add(nullptr, poi_object(9.0f, 9.0f, "NullEnd"));
  null_end.pass();
  null_end.descriptor[1] = 0;
  struct Case {
    const char* what;
    void* array;
  };
  const Case cases[] = {{"4001 elements", oversized.pass()},
                        {"end before begin", reversed.descriptor},
                        {"null begin", null_begin.descriptor},
                        {"null end", null_end.descriptor},
                        {"unreadable descriptor", heap.unreadable(EngineHeap::Unreadable::no_access)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    feed("PoiMarkers", c.array);
    EXPECT_EQ(poi_dirty.load(), 1);
    EXPECT_EQ(poi_feed_captured.load(), 0);
    EXPECT_EQ(poi_count, 1);
    EXPECT_STREQ(poi_payload, "15.0,5.0,6,Inn,");
  }
  EXPECT_EQ(take().text, "15.0,5.0,6,Inn,");

  // 4000 elements are one batch still: its first 600 points are sent.
  UiArray exactly_4000;
  for (int i = 0; i < 4000; ++i) exactly_4000.add(nullptr, poi_object(10.0f + i, 20.0f, "P"));
  const Payload payload = feed_pois(exactly_4000);
  EXPECT_EQ(payload.count, 600);
  EXPECT_EQ(payload.text.substr(0, 29), "60010.0,20.0,6,P,;11.0,20.0,6");
  EXPECT_EQ(poi_feed_captured.load(), 1);
}

// A name pointer into memory the engine has given back reads as no name.
TEST_F(PoiFeed, UnreadableNameIsTheDefaultName) {
  UiArray array;
  char* object = poi_object(3.0f, 4.0f, nullptr, POI_UNDISCOVERED);
  put(object, POI_OBJECT_NAME, static_cast<const char*>(heap.unreadable(EngineHeap::Unreadable::released)));
  array.add(nullptr, object);
  EXPECT_EQ(feed_pois(array).text, "13.0,4.0,6,Poi_undiscovered,");
}

// The UI thread publishes while the update thread claims: every claimed text is one whole
// batch, its count matching its records, and no batch is claimed twice.
TEST_F(PoiFeed, PayloadClaimedWhileTheFeedPublishesIsNeverTorn) {
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::string text;
    for (int batch = 0; !stop.load(); ++batch) {
      const int records = 1 + batch % 40;
      text.clear();
      for (int r = 0; r < records; ++r) {
        char record[64];
        snprintf(record, sizeof record, "%s%d.0,%d.0,6,B%d,", r ? ";" : "", batch, r, batch);
        text += record;
      }
      publish_poi_payload(text.c_str(), records);
    }
  });
  int claimed = 0;
  int last_batch = -1;
  // Until 200 batches were claimed, however slowly a loaded machine runs the feeder.
  const ULONGLONG give_up_at = GetTickCount64() + 60000;
  while (claimed < 200 && GetTickCount64() < give_up_at) {
    const Payload payload = take();
    if (payload.count < 0) {
      SwitchToThread();
      continue;
    }
    ++claimed;
    const std::string count = std::to_string(payload.count);
    ASSERT_EQ(payload.text.compare(0, count.size(), count), 0);
    const std::string records = payload.text.substr(count.size());
    ASSERT_EQ(count_records(records), payload.count) << records;
    int batch = -1;
    ASSERT_EQ(sscanf(records.c_str(), "%d.0", &batch), 1);
    for (int r = 0; r < payload.count; ++r) {
      char record[64];
      snprintf(record, sizeof record, "%d.0,%d.0,6,B%d,", batch, r, batch);
      ASSERT_NE(records.find(record), std::string::npos) << "a record of another batch inside batch " << batch;
    }
    ASSERT_GT(batch, last_batch) << "a batch claimed twice or out of order";
    last_batch = batch;
  }
  stop.store(true);
  feeder.join();
  EXPECT_EQ(claimed, 200);
}
