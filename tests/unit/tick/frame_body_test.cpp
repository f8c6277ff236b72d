// The verified frame body: announce, pak presence, save loads, payload pushes, menu state.
#include <string>
#include <vector>

#include "markers/call_function_detour.h"
#include "markers/compass_feed.h"
#include "markers/completion.h"
#include "markers/live_positions.h"
#include "markers/obj_finished_detour.h"
#include "markers/poi_feed.h"
#include "markers/quest_records.h"
#include "tick/autoopen.h"
#include "tick_fixture.h"

using namespace tick_test;

namespace {
constexpr int32_t FIRST_BODY_FRAME = 120;
const std::string FRESH_LOAD_LINE = "save loaded -> reset auto-open + quest markers";
const std::string PAK_PRESENT = "pak side: present - the minimap pak is loaded";
const std::string PAK_NOT_FOUND =
    "pak side: NOT found - the minimap pak isn't loaded; the companion alone shows no map. Install the main file "
    "(Mods/minimap/) and fully restart the game.";

int count(const std::vector<std::string>& items, const std::string& item) {
  int n = 0;
  for (const std::string& i : items) n += i == item;
  return n;
}

std::vector<std::string> calls_named(const std::vector<std::string>& calls, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    if (call.rfind(name + "(", 0) == 0) out.push_back(call);
  }
  return out;
}

uint64_t engine_obj_finished(void* context, void* record) {
  return reinterpret_cast<uintptr_t>(context) + reinterpret_cast<uintptr_t>(record);
}

void add_quest_record(const char* key, const char* objective, float x, float y, const char* icon, const char* letter) {
  quest_table_access held;
  QuestMarkerRecord& record = held.table.records[held.table.count++];
  record = QuestMarkerRecord{};
  snprintf(record.marker_key, sizeof record.marker_key, "%s", key);
  snprintf(record.objective_name, sizeof record.objective_name, "%s", objective);
  record.marker_pos[0] = record.shown_pos[0] = x;
  record.marker_pos[1] = record.shown_pos[1] = y;
  snprintf(record.icon, sizeof record.icon, "%s", icon);
  snprintf(record.letter, sizeof record.letter, "%s", letter);
}

int32_t quest_count() {
  quest_table_access held;
  return held.table.count;
}
// A table of n records, as a rebuild leaves it; the save-load reset must empty it.
void fill_quest_table(int32_t n) {
  quest_table_access held;
  held.table.count = n;
}
}  // namespace

class FrameBody : public TickTest {
 protected:
  void reach_body() {
    install_pak();
    run_to(FIRST_BODY_FRAME);
    ASSERT_EQ(frame_state.bridge_verified, 1);
  }
};

TEST_F(FrameBody, AnnouncesOnceWithOneAndRetriesUntilThePakDefinesIt) {
  install_pak();
  lua("minimap_asi = nil");
  run_to(FIRST_BODY_FRAME + 3);
  EXPECT_EQ(frame_state.asi_announced, 0);
  lua("minimap_asi = function(flag) test_calls[#test_calls + 1] = '0 asi=' .. flag; error('pak bug') end");
  frame();
  frame();
  run_to(200);
  EXPECT_EQ(count(pak_call_names(), "asi=1"), 1) << "a failing minimap_asi still counts as called";
  EXPECT_EQ(frame_state.asi_announced, 1);
}

TEST_F(FrameBody, PakPresentIsReportedOnceInTheFirstBodyFrame) {
  reach_body();
  EXPECT_EQ(count(log_lines(), PAK_PRESENT), 1);
  run_to(300);
  EXPECT_EQ(count(log_lines(), PAK_PRESENT), 1);
  EXPECT_EQ(count(log_lines(), PAK_NOT_FOUND), 0);
}

TEST_F(FrameBody, MissingPakIsReportedOnceOnlyAfterFiveSecondsSinceVerification) {
  install_pak();
  lua("minimap_apply = nil");
  run_to(FIRST_BODY_FRAME + 5);
  EXPECT_EQ(count_lines_starting(log_lines(), "pak side"), 0) << "reported within the grace time";

  // Five seconds and a bit since the verification, without waiting them out.
  frame_state.bridge_verified_time = GetTickCount64() - PAK_REPORT_GRACE_MS - 1;
  frame();
  EXPECT_EQ(log_lines().back(), PAK_NOT_FOUND);

  // The rest of the body runs whether the pak was found or not, and nothing more is said.
  menu_open.store(1);
  lua("minimap_apply = function() end");
  run_to(FIRST_BODY_FRAME + 50);
  EXPECT_EQ(count_lines_starting(log_lines(), "pak side"), 1);
  EXPECT_EQ(calls_named(pak_call_names(), "minimap_menu"),
            (std::vector<std::string>{"minimap_menu(\"0\")", "minimap_menu(\"1\")"}));
}

// Any value but nil announces a loaded save, false included.
class FreshLoad : public FrameBody, public ::testing::WithParamInterface<const char*> {};

TEST_P(FreshLoad, ResetsAutoOpenQuestsAndCompassThenAcknowledgesWithoutArgument) {
  reach_body();
  menu_open.store(1);  // holds off the live quest text, due again after any 50 ms
  frame();             // reports the menu
  autoopen.state = AUTOOPEN_CLOSING;
  autoopen.presses = 3;
  autoopen.press_time = 1234;
  autoopen.capture_time = 5678;
  poi_feed_captured.store(1);
  fill_quest_table(7);
  compass_count.store(9);
  lua(std::string("minimap_freshload = ") + GetParam());
  const size_t calls_before = pak_calls().size();
  frame();

  EXPECT_EQ(autoopen.state, AUTOOPEN_IDLE);
  EXPECT_EQ(autoopen.presses, 0);
  EXPECT_EQ(autoopen.press_time, 0u);
  EXPECT_EQ(autoopen.capture_time, 0u);
  EXPECT_EQ(poi_feed_captured.load(), 0);
  EXPECT_EQ(quest_count(), 0);
  EXPECT_EQ(compass_count.load(), 0);
  EXPECT_EQ(log_lines().back(), FRESH_LOAD_LINE);
  const std::vector<std::string> calls = pak_call_names();
  EXPECT_EQ(std::vector<std::string>(calls.begin() + calls_before, calls.end()),
            std::vector<std::string>{"minimap_ack_load()"});
  EXPECT_EQ(lua("return minimap_freshload"), "nil") << "the recording pak's ack should have cleared it";
}

INSTANTIATE_TEST_SUITE_P(AnyNonNilValue, FreshLoad, ::testing::Values("false", "true", "0", "''", "{}"),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(FrameBody, FreshLoadRepeatsEveryFrameUntilThePakClearsIt) {
  reach_body();
  lua("minimap_freshload = false\n"
      "test_acks = 0\n"
      "function minimap_ack_load(...) test_acks = test_acks + 1; test_ack_args = select('#', ...)\n"
      "  if test_acks == 3 then minimap_freshload = nil end end");
  int resets = 0;
  for (int i = 0; i < 6; ++i) {
    fill_quest_table(4);
    frame();
    resets += quest_count() == 0;
  }
  EXPECT_EQ(resets, 3) << "one reset per frame while minimap_freshload is set, none after";
  EXPECT_EQ(lua("return test_acks"), "3");
  EXPECT_EQ(lua("return test_ack_args"), "0");
  EXPECT_EQ(count(log_lines(), FRESH_LOAD_LINE), 1) << "one line per load, not per frame";
}

// A pak that never clears the flag must not restart the auto-open run every frame (it
// would press the map key four times a second without end): the run is reset when the
// flag appears, while the quest and compass reset keep repeating.
TEST_F(FrameBody, AutoOpenRunIsResetOncePerLoadWhileTheFlagStaysSet) {
  reach_body();
  lua("minimap_ack_load = nil");
  autoopen.state = AUTOOPEN_FINISHED;
  lua("minimap_freshload = true");
  frame();
  ASSERT_EQ(autoopen.state, AUTOOPEN_IDLE);
  for (int i = 0; i < 5; ++i) {
    autoopen.state = AUTOOPEN_WAIT_FEED;  // the new run under way
    autoopen.presses = 2;
    autoopen.press_time = 99;
    poi_feed_captured.store(1);
    fill_quest_table(3);
    compass_count.store(4);
    frame();
    EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
    EXPECT_EQ(autoopen.presses, 2);
    EXPECT_EQ(autoopen.press_time, 99u);
    EXPECT_EQ(poi_feed_captured.load(), 1);
    EXPECT_EQ(quest_count(), 0) << "the quest reset repeats while the flag is set";
    EXPECT_EQ(compass_count.load(), 0);
  }
  // The flag goes and comes back: the next load resets the run again.
  lua("minimap_freshload = nil");
  frame();
  lua("minimap_freshload = true");
  frame();
  EXPECT_EQ(autoopen.state, AUTOOPEN_IDLE);
  EXPECT_EQ(autoopen.presses, 0);
  EXPECT_EQ(poi_feed_captured.load(), 0);
}

TEST_F(FrameBody, EachLaterSaveLoadIsLoggedAgain) {
  reach_body();
  for (int load = 1; load <= 3; ++load) {
    lua("minimap_freshload = true");  // the recording pak clears it in its acknowledgement
    frame();
    frame();
    EXPECT_EQ(count(log_lines(), FRESH_LOAD_LINE), load);
  }
}

TEST_F(FrameBody, FreshLoadWithoutAnAcknowledgingPakStillResets) {
  menu_open.store(1);  // holds off the live quest text, due again after any 50 ms
  reach_body();
  lua("minimap_ack_load = nil; minimap_freshload = false");
  fill_quest_table(2);
  frame();
  EXPECT_EQ(quest_count(), 0);
  EXPECT_EQ(log_lines().back(), FRESH_LOAD_LINE);
  fill_quest_table(2);
  frame();
  EXPECT_EQ(quest_count(), 0);
  EXPECT_EQ(count(log_lines(), FRESH_LOAD_LINE), 1);
}

TEST_F(FrameBody, NoSaveLoadLeavesTheTablesAlone) {
  reach_body();
  fill_quest_table(5);
  compass_count.store(3);
  poi_feed_captured.store(1);
  autoopen.state = AUTOOPEN_FINISHED;
  run_to(FIRST_BODY_FRAME + 10);
  EXPECT_EQ(quest_count(), 5);
  EXPECT_EQ(compass_count.load(), 3);
  EXPECT_EQ(poi_feed_captured.load(), 1);
  EXPECT_EQ(autoopen.state, AUTOOPEN_FINISHED);
  EXPECT_EQ(count(log_lines(), FRESH_LOAD_LINE), 0);
}

TEST_F(FrameBody, DirtyPayloadIsPushedOnceAsItsLatestText) {
  menu_open.store(1);  // holds off the live quest text until the table is set up
  reach_body();
  add_quest_record("", "", 1.0f, 2.0f, "quest_main_red", "A");
  add_quest_record("", "", 3.0f, 4.0f, "quest_side_blue", "B");
  publish_poi_payload("5.0,6.0,6,Old_Mill,", 1);
  publish_poi_payload("5.0,6.0,6,Mill,;7.0,8.0,6,Well,;9.0,1.0,6,Gate,", 3);
  menu_open.store(0);
  quest_text_state = QuestTextState{};
  frame();
  menu_open.store(1);  // the next quest text would be due 50 ms later however slow the frames
  frame();
  const std::vector<std::string> calls = pak_call_names();
  EXPECT_EQ(calls_named(calls, "minimap_apply"),
            std::vector<std::string>{"minimap_apply(\"1.0,2.0,1,quest_main_red,A;3.0,4.0,1,quest_side_blue,B\")"});
  EXPECT_EQ(calls_named(calls, "minimap_apply_poi"),
            std::vector<std::string>{"minimap_apply_poi(\"35.0,6.0,6,Mill,;7.0,8.0,6,Well,;9.0,1.0,6,Gate,\")"});
  EXPECT_EQ(poi_dirty.load(), 0);
  // The counts and tags reach the bridge's push line.
  EXPECT_EQ(count(log_lines(), "pushed 2 quest (pcall=0)"), 1);
  EXPECT_EQ(count(log_lines(), "pushed 3 poi (pcall=0)"), 1);

  publish_poi_payload("1.0,1.0,6,Next,", 1);
  frame();
  EXPECT_EQ(calls_named(pak_call_names(), "minimap_apply_poi").back(), "minimap_apply_poi(\"11.0,1.0,6,Next,\")");
  EXPECT_EQ(calls_named(pak_call_names(), "minimap_apply").size(), 1u);
}

TEST_F(FrameBody, NothingIsPushedWhileNoPayloadIsDirty) {
  menu_open.store(1);  // no live quest text either
  reach_body();
  snprintf(poi_payload, sizeof poi_payload, "stale");
  run_to(FIRST_BODY_FRAME + 20);
  EXPECT_TRUE(calls_named(pak_call_names(), "minimap_apply").empty());
  EXPECT_TRUE(calls_named(pak_call_names(), "minimap_apply_poi").empty());
}

TEST_F(FrameBody, MenuStateIsSentFirstThenOnEachChangeOnly) {
  reach_body();
  run_to(FIRST_BODY_FRAME + 5);
  menu_open.store(1);
  run_to(FIRST_BODY_FRAME + 10);
  menu_open.store(0);
  run_to(FIRST_BODY_FRAME + 15);
  const std::vector<std::string> menu = calls_named(pak_call_names(), "minimap_menu");
  EXPECT_EQ(menu, (std::vector<std::string>{"minimap_menu(\"0\")", "minimap_menu(\"1\")", "minimap_menu(\"0\")"}));
  // The first "0" belongs to the first body frame.
  std::vector<std::string> with_frames;
  for (const std::string& call : pak_calls()) {
    if (call.find(" minimap_menu(") != std::string::npos) with_frames.push_back(call);
  }
  ASSERT_EQ(with_frames.size(), 3u);
  EXPECT_EQ(with_frames[0], "120 minimap_menu(\"0\")");
  EXPECT_EQ(with_frames[1], "126 minimap_menu(\"1\")");
  EXPECT_EQ(with_frames[2], "131 minimap_menu(\"0\")");
}

TEST_F(FrameBody, MenuChangeIsOfferedOnceEvenWithoutAPakToTakeIt) {
  reach_body();
  lua("minimap_menu = nil");
  menu_open.store(1);
  frame();
  EXPECT_EQ(frame_state.menu_sent, 1);
  lua("minimap_menu = function(open) test_calls[#test_calls + 1] = '0 menu=' .. open end");
  run_to(FIRST_BODY_FRAME + 10);
  EXPECT_EQ(count(pak_call_names(), "menu=1"), 0);
  menu_open.store(0);
  frame();
  EXPECT_EQ(count(pak_call_names(), "menu=0"), 1);
}

TEST_F(FrameBody, StepsRunInTheirFixedOrderWithinOneFrame) {
  install_pak();
  run_to(FIRST_BODY_FRAME - 1);
  lua("minimap_freshload = false");
  publish_poi_payload("p", 0);
  frame();
  std::vector<std::string> mine;
  for (const std::string& call : pak_call_names()) {
    if (call.rfind("minimap_loadcfg", 0) != 0) mine.push_back(call);
  }
  // The quest text of the table the save load has just emptied.
  EXPECT_EQ(mine, (std::vector<std::string>{"minimap_asi(\"1\")", "minimap_ack_load()", "minimap_apply(\"\")",
                                            "minimap_apply_poi(\"0p\")", "minimap_menu(\"0\")"}));
  // The presence probe comes between the announcement and the save-load probe.
  std::vector<std::string> order;
  for (const std::string& name : traffic.lookups) {
    if (name == "minimap_asi" || name == "minimap_apply" || name == "minimap_freshload") order.push_back(name);
  }
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"minimap_asi", "minimap_apply", "minimap_freshload"}));
}

// Once announced and reported, a frame with nothing new asks Lua only about a save load.
TEST_F(FrameBody, SteadyFramesLookUpOnlyTheSaveLoadFlag) {
  menu_open.store(1);  // a menu holds off the quest text pushed every 50 ms in the world
  reach_body();
  frame();
  lua_traffic::reset();
  for (int i = 0; i < 50; ++i) frame();
  const char* const detour_names[] = {"System", "minimap_asi", "minimap_apply", "minimap_apply_poi",
                                      "minimap_ack_load", "minimap_menu", "minimap_ui"};
  EXPECT_EQ(count(traffic.lookups, "minimap_freshload"), 50);
  for (const char* name : detour_names) EXPECT_EQ(count(traffic.lookups, name), 0) << name;
  EXPECT_EQ(traffic.pcall, 0) << "a pak function was called with nothing new to tell";
}

// In the world the quest table reaches the pak from the first body frame on, at most every
// 50 ms, an empty table as an empty text; a menu holds it off, and the first frame after
// the menu closes sends it at once.
TEST_F(FrameBody, QuestTextIsPushedInTheWorldAtMostEvery50msAndNotUnderAMenu) {
  const ULONGLONG before_first = GetTickCount64();  // every text comes after this
  reach_body();
  std::vector<std::string> applies;
  for (const std::string& call : pak_calls())
    if (call.find(" minimap_apply(") != std::string::npos) applies.push_back(call);
  EXPECT_EQ(applies, std::vector<std::string>{"120 minimap_apply(\"\")"});
  EXPECT_EQ(count(log_lines(), "pushed 0 quest (pcall=0)"), 1);

  // At least 300 ms, and on a machine too loaded for three 50 ms steps in that time, on
  // until three texts went out or 10 s are over.
  const ULONGLONG start = GetTickCount64();
  size_t in_the_world = 0;
  while (GetTickCount64() - start < 300 || (in_the_world < 3 && GetTickCount64() - start < 10000)) {
    frame();
    Sleep(2);
    if (GetTickCount64() - start >= 300) in_the_world = calls_named(pak_call_names(), "minimap_apply").size();
  }
  // Texts at least 50 ms apart, all since before_first: however long the machine took to
  // get here, no more than this many fit.
  const size_t most = 1 + (GetTickCount64() - before_first) / 50;
  EXPECT_GE(in_the_world, 3u);
  EXPECT_LE(in_the_world, most) << "more than one text per 50 ms";

  menu_open.store(1);
  for (int i = 0; i < 20; ++i) {
    frame();
    Sleep(5);
  }
  EXPECT_EQ(calls_named(pak_call_names(), "minimap_apply").size(), in_the_world) << "a text under a menu";
  menu_open.store(0);
  frame();
  EXPECT_EQ(calls_named(pak_call_names(), "minimap_apply").size(), in_the_world + 1);
}

// ObjFinished on any thread; in the next frame the drain removes the record before the
// quest text is written, so that frame's text is already without it.
TEST_F(FrameBody, FinishedObjectiveIsGoneFromTheQuestTextOfTheNextFrame) {
  reach_body();
  add_quest_record("The Well:find the bucket", "Find the bucket", 700, 800, "quest_side_yellow", "C");
  add_quest_record("Red Road:reach the gate", "Reach the gate", 1520.5f, 830, "quest_main_red", "C");
  orig_obj_finished = engine_obj_finished;
  const uintptr_t record[3] = {0, reinterpret_cast<uintptr_t>("The Well"), reinterpret_cast<uintptr_t>("Find the bucket")};
  EXPECT_EQ(obj_finished_detour(reinterpret_cast<void*>(0x40), const_cast<uintptr_t*>(record)),
            0x40u + reinterpret_cast<uintptr_t>(record));
  quest_text_state = QuestTextState{};
  frame();
  EXPECT_EQ(calls_named(pak_call_names(), "minimap_apply").back(), "minimap_apply(\"1520.5,830.0,1,quest_main_red,C\")");
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"objective finished: The Well / Find the bucket",
                                      "completed -> removed marker The Well:find the bucket",
                                      "pushed 1 quest (pcall=0)"}));
}

// A save load empties the table before the drain: the objective finished before it removes
// nothing, and the text of that frame is empty, with count 0.
TEST_F(FrameBody, SaveLoadDropsPendingCompletionsAndTheNextQuestTextIsEmpty) {
  reach_body();
  add_quest_record("q1:x", "o2", 10, 20, "quest_main_red", "A");
  quest_text_state = QuestTextState{};
  frame();
  EXPECT_EQ(calls_named(pak_call_names(), "minimap_apply").back(), "minimap_apply(\"10.0,20.0,1,quest_main_red,A\")");
  orig_obj_finished = engine_obj_finished;
  const uintptr_t record[3] = {0, reinterpret_cast<uintptr_t>("q1"), reinterpret_cast<uintptr_t>("o2")};
  obj_finished_detour(nullptr, const_cast<uintptr_t*>(record));
  lua("minimap_freshload = true");
  quest_text_state = QuestTextState{};
  frame();
  EXPECT_EQ(completion_written.load() - completion_read.load(), 0);
  EXPECT_EQ(calls_named(pak_call_names(), "minimap_apply").back(), "minimap_apply(\"\")");
  const std::vector<std::string> lines = log_lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"objective finished: q1 / o2", FRESH_LOAD_LINE, "pushed 0 quest (pcall=0)"}));
}
