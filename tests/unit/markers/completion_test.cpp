// Finished objectives: the detour reads the engine's record, queues and logs it; the drain
// removes the record of each from the quest table.
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "feed_fixture.h"
#include "markers/completion.h"
#include "markers/obj_finished_detour.h"
#include "temp_folder.h"

using namespace feed_test;

namespace {
struct FinishedCall {
  int count = 0;
  void* context = nullptr;
  void* record = nullptr;
};
FinishedCall finished_calls;
uint64_t engine_obj_finished(void* context, void* record) {
  finished_calls = {finished_calls.count + 1, context, record};
  return reinterpret_cast<uintptr_t>(context) * 5 + reinterpret_cast<uintptr_t>(record);
}

int32_t pending() { return completion_written.load() - completion_read.load(); }

std::vector<std::string> keys() {
  std::vector<std::string> out;
  const QuestTable table = quest_table();
  for (int i = 0; i < table.count; ++i) out.emplace_back(table.records[i].marker_key);
  return out;
}
}  // namespace

class Completion : public FeedTest {
 protected:
  void SetUp() override {
    FeedTest::SetUp();
    TempFolder::point_log_into(folder_.path());
    orig_obj_finished = engine_obj_finished;
    finished_calls = FinishedCall{};
    clear_quest_records();
    completion_written.store(0);
    completion_read.store(0);
  }

  static void add_record(const std::string& key, const std::string& objective) {
    quest_table_access held;
    add_record(held.table, key, objective);
  }
  static void add_record(QuestTable& table, const std::string& key, const std::string& objective) {
    QuestMarkerRecord& record = table.records[table.count++];
    record = QuestMarkerRecord{};
    snprintf(record.marker_key, sizeof record.marker_key, "%s", key.c_str());
    snprintf(record.objective_name, sizeof record.objective_name, "%s", objective.c_str());
  }
  // The engine's record of a finished objective; a null text leaves its pointer null.
  char* engine_record(const char* quest, const char* objective) {
    char* record = heap.object(32);
    put(record, OBJECTIVE_RECORD_QUEST, quest ? heap.text(quest) : static_cast<const char*>(nullptr));
    put(record, OBJECTIVE_RECORD_OBJECTIVE, objective ? heap.text(objective) : static_cast<const char*>(nullptr));
    return record;
  }
  // The engine reports the objective; its own function must get the call and answer.
  void finish(void* record) {
    void* const context = reinterpret_cast<void*>(0x6600);
    const int before = finished_calls.count;
    EXPECT_EQ(obj_finished_detour(context, record), 0x6600u * 5 + reinterpret_cast<uintptr_t>(record));
    EXPECT_EQ(finished_calls.count, before + 1);
    EXPECT_EQ(finished_calls.context, context);
    EXPECT_EQ(finished_calls.record, record);
  }
  void finish(const std::string& quest, const std::string& objective) {
    finish(engine_record(quest.c_str(), objective.c_str()));
  }

  TempFolder folder_;
};

// Records the detour cannot use reach the engine all the same and leave nothing behind.
TEST_F(Completion, UnusableRecordsArePassedOnWithNothingQueuedOrLogged) {
  char* runs_out = heap.before_no_access(16);  // its 24 bytes run into a no-access page
  char* on_a_freed_page = engine_record("q1", nullptr);
  put(on_a_freed_page, OBJECTIVE_RECORD_OBJECTIVE,
      static_cast<const char*>(heap.unreadable(EngineHeap::Unreadable::released)));
  void* const records[] = {
      nullptr,
      heap.unreadable(EngineHeap::Unreadable::no_access),
      heap.unreadable(EngineHeap::Unreadable::guard),
      heap.unreadable(EngineHeap::Unreadable::released),
      runs_out,
      engine_record("q1", nullptr),
      engine_record(nullptr, "o2"),
      engine_record("", "o2"),
      engine_record("\x01q1", "o2"),
      on_a_freed_page,
  };
  for (void* record : records) finish(record);
  EXPECT_EQ(pending(), 0);
  EXPECT_TRUE(log_lines().empty());

  finish("q1", "o2");
  EXPECT_EQ(pending(), 1);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"objective finished: q1 / o2"});
}

// The record of an entry: its key is the quest text and a colon, then anything; its
// objective name is the objective text. The first such record goes, the rest keep their order.
TEST_F(Completion, DrainRemovesTheFirstRecordWhoseKeyAndObjectiveMatch) {
  add_record("q10:x", "o2");
  add_record("q1:x", "o3");
  add_record("q1", "o2");
  add_record("q1:x", "o2");
  add_record("q1:y", "o2");
  add_record("Q1:x", "o2");
  finish("q1", "o2");
  EXPECT_EQ(quest_table().count, 6) << "nothing is removed before the next frame";
  drain_completions();
  EXPECT_EQ(keys(), (std::vector<std::string>{"q10:x", "q1:x", "q1", "q1:y", "Q1:x"}));
  EXPECT_STREQ(quest_table().records[1].objective_name, "o3");
  EXPECT_EQ(log_lines().back(), "completed -> removed marker q1:x");

  finish("q1", "o2");
  drain_completions();
  EXPECT_EQ(keys(), (std::vector<std::string>{"q10:x", "q1:x", "q1", "Q1:x"}));
  EXPECT_EQ(log_lines().back(), "completed -> removed marker q1:y");

  // Nothing left to match: consumed without a line.
  const size_t lines = log_lines().size();
  finish("q1", "o2");
  finish("q1", "o9");
  drain_completions();
  EXPECT_EQ(quest_table().count, 4);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(log_lines().size(), lines + 2) << "the two 'objective finished' lines only";
}

// Nine before the next frame: every one is logged, the ring holds the first eight.
TEST_F(Completion, NineInOneFrameAreAllLoggedAndTheFirstEightRemoved) {
  for (int i = 1; i <= 9; ++i) add_record("Quest " + std::to_string(i) + ":go", "Go");
  for (int i = 1; i <= 9; ++i) finish("Quest " + std::to_string(i), "Go");
  EXPECT_EQ(pending(), COMPLETION_SLOTS);
  drain_completions();
  EXPECT_EQ(keys(), std::vector<std::string>{"Quest 9:go"});
  std::vector<std::string> expected;
  for (int i = 1; i <= 9; ++i) expected.push_back("objective finished: Quest " + std::to_string(i) + " / Go");
  for (int i = 1; i <= 8; ++i) expected.push_back("completed -> removed marker Quest " + std::to_string(i) + ":go");
  EXPECT_EQ(log_lines(), expected);

  // The ring has room again, and its slots wrap around.
  for (int round = 0; round < 5; ++round) {
    add_record("Again:go", "Go");
    finish("Again", "Go");
    drain_completions();
    EXPECT_EQ(keys(), std::vector<std::string>{"Quest 9:go"}) << round;
  }
}

// Texts are kept to 46 characters, in the queue and in the log. A cut text still finds
// its record: a marker key keeps 95 characters and an objective name 47, so the record
// of a longer text is the one that goes on past the 46, not one whose text ends there.
TEST_F(Completion, TextsAreCutTo46CharactersAndStillFindTheirRecord) {
  const std::string quest(60, 'q'), objective = std::string(46, 'o') + "bjective";
  const std::string quest_cut = quest.substr(0, 46), objective_cut = objective.substr(0, 46);
  add_record(quest_cut + ":step", objective.substr(0, 47));  // a quest named with the first 46 only
  add_record(quest + ":step", objective_cut);                 // an objective of exactly 46
  add_record(quest + ":step", objective.substr(0, 47));       // the record: as the rebuild copies it
  finish(quest, objective);
  EXPECT_EQ(log_lines().back(), "objective finished: " + quest_cut + " / " + objective_cut);
  EXPECT_EQ(std::string(completion_queue[0].quest), quest_cut);
  EXPECT_EQ(std::string(completion_queue[0].objective), objective_cut);
  drain_completions();
  EXPECT_EQ(log_lines().back(), "completed -> removed marker " + quest + ":step");
  ASSERT_EQ(quest_table().count, 2);
  EXPECT_EQ(std::string(quest_table().records[0].marker_key), quest_cut + ":step");
  EXPECT_EQ(std::string(quest_table().records[1].objective_name), objective_cut);

  // Texts of exactly 46 are whole: they match exactly.
  finish(quest_cut, objective_cut);
  drain_completions();
  EXPECT_EQ(quest_table().count, 2) << "the 46-character quest has no record with that objective";
  finish(quest_cut, objective.substr(0, 47));
  drain_completions();
  ASSERT_EQ(quest_table().count, 1);
  EXPECT_EQ(std::string(quest_table().records[0].objective_name), objective_cut);
}

// A save load empties the table before the drain: what was pending is consumed and lost.
TEST_F(Completion, EntriesPendingOverAnEmptiedTableAreDiscarded) {
  add_record("q1:x", "o2");
  finish("q1", "o2");
  clear_quest_records();
  drain_completions();
  EXPECT_EQ(pending(), 0);
  add_record("q1:x", "o2");
  drain_completions();
  EXPECT_EQ(quest_table().count, 1);
  EXPECT_EQ(count_lines_starting(log_lines(), "completed"), 0);
}

// A removal waits for a table being replaced and then removes from the new one.
// The drain takes the entries pending when it starts: one the engine reports while the
// drain is under way waits for the next frame, so an engine that reports without pause
// cannot hold the frame in the drain.
TEST_F(Completion, AnEntryQueuedWhileADrainRunsWaitsForTheNextFrame) {
  add_record("q1:x", "o1");
  add_record("q2:x", "o2");
  add_record("q3:x", "o3");
  finish("q1", "o1");
  finish("q2", "o2");
  // The drain copies its first entry out, frees the slot, and then waits for the table.
  std::optional<quest_table_access> held(std::in_place);
  std::thread update(drain_completions);
  const ULONGLONG give_up_at = GetTickCount64() + 60000;
  while (completion_read.load() == 0 && GetTickCount64() < give_up_at) Sleep(1);
  ASSERT_EQ(completion_read.load(), 1) << "the drain never took its first entry";
  finish("q3", "o3");
  held.reset();
  update.join();
  EXPECT_EQ(keys(), (std::vector<std::string>{"q3:x"}));
  EXPECT_EQ(pending(), 1) << "the entry reported during the drain";

  drain_completions();  // the next frame
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(pending(), 0);
}

TEST_F(Completion, RemovalWaitsForATableBeingReplaced) {
  add_record("q1:x", "o2");
  add_record("q2:x", "o2");
  finish("q1", "o2");
  std::optional<quest_table_access> held(std::in_place);
  QuestTable& table = held->table;
  // The update thread runs into the held lock: once it is under way, 100 ms is ample for
  // that even on a loaded machine (before it starts, a wait proves nothing).
  std::atomic<bool> under_way{false};
  std::thread update([&under_way] {
    under_way.store(true);
    drain_completions();
  });
  while (!under_way.load()) Sleep(1);
  Sleep(100);
  EXPECT_EQ(table.count, 2) << "a record removed from a table half replaced";
  table.count = 0;
  add_record(table, "q0:x", "o2");
  add_record(table, "q1:x", "o2");
  add_record(table, "q2:x", "o2");
  held.reset();
  update.join();
  EXPECT_EQ(keys(), (std::vector<std::string>{"q0:x", "q2:x"}));
}

// Two engine threads report at once while the update thread drains: every entry queued
// arrives whole, once and in its thread's order, and removes its record.
TEST_F(Completion, EntriesQueuedFromTwoThreadsAtOnceArriveWholeAndInOrder) {
  constexpr int PER_THREAD = 64;
  const auto fill_table = [this] {
    clear_quest_records();
    for (const char* thread : {"A", "B"})
      for (int k = 0; k < PER_THREAD; ++k) add_record(thread + std::to_string(k) + ":x", "o" + std::string(thread) + std::to_string(k));
  };
  std::atomic<bool> stop{false};
  const auto producer = [&](const char* thread) {
    for (int n = 0; !stop.load(); ++n) {
      CompletedObjective entry{};
      snprintf(entry.quest, sizeof entry.quest, "%s%d", thread, n % PER_THREAD);
      snprintf(entry.objective, sizeof entry.objective, "o%s%d", thread, n % PER_THREAD);
      while (!queue_completion(entry) && !stop.load()) SwitchToThread();
    }
  };
  std::thread a(producer, "A"), b(producer, "B");
  int removed = 0;
  // Until more than 1000 entries went through, however slowly a loaded machine runs them.
  const ULONGLONG give_up_at = GetTickCount64() + 60000;
  while (completion_written.load() <= 1000 && GetTickCount64() < give_up_at) {
    fill_table();
    drain_completions();
    removed += 2 * PER_THREAD - quest_table().count;
  }
  stop.store(true);
  a.join();
  b.join();
  fill_table();
  drain_completions();
  removed += 2 * PER_THREAD - quest_table().count;
  EXPECT_GT(completion_written.load(), 1000);
  EXPECT_EQ(removed, completion_written.load()) << "entries that matched no record: torn";

  // Each thread's entries were removed in the order it reported them: 0, 1, 2, ... 63, 0, ...
  int next[2] = {0, 0};
  for (const std::string& line : log_lines()) {
    int k = -1;
    char thread = 0;
    ASSERT_EQ(sscanf(line.c_str(), "completed -> removed marker %c%d:x", &thread, &k), 2) << line;
    int& expected = next[thread == 'B'];
    ASSERT_EQ(k, expected) << "thread " << thread << ": an entry lost, repeated or out of order";
    expected = (expected + 1) % PER_THREAD;
  }
}
