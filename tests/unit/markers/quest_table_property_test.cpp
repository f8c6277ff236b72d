// Properties of the quest table over generated batches and finished objectives: what a
// rebuild carries over and what a completion removes.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "feed_fixture.h"
#include "markers/completion.h"
#include "markers/map_position.h"
#include "markers/obj_finished_detour.h"
#include "property.h"
#include "quest_table_view.h"
#include "temp_folder.h"

using namespace feed_test;

namespace {
// Keys that share prefixes ("q1" is no quest of "q10:a"); "" is a key text that is empty.
const char* const MARKER_KEYS[] = {"q1:a", "q1:b", "q2:a", "q10:a", ""};

float squared_distance(const float (&a)[2], const float (&b)[2]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

// A shown position no marker can have (beyond the map), telling which old record it came from.
float shown_mark(size_t old_index) { return 10000.0f + static_cast<float>(old_index); }

struct Marker {
  float x, y;
  const char* key;  // null: no key
};

std::string show(const std::vector<QuestMarkerRecord>& old, const std::vector<Marker>& batch) {
  std::ostringstream out;
  out << "old [";
  for (const QuestMarkerRecord& r : old) out << "{" << r.marker_pos[0] << ", " << r.marker_pos[1] << ", \"" << r.marker_key << "\"} ";
  out << "] batch [";
  for (const Marker& m : batch) out << "{" << m.x << ", " << m.y << ", " << (m.key ? prop::show(m.key) : "null") << "} ";
  out << "]";
  return out.str();
}
}  // namespace

class QuestCarryOverProperty : public FeedTest {};

// Any table and any batch: each old record's shown position goes to one new record at
// most; a keyed marker takes one of its key's and a keyless one only one closer than 50
// units, and goes without only when every such record went to another; the table keeps
// the first 128 usable markers.
TEST_F(QuestCarryOverProperty, ShownPositionsAreClaimedOnceByKeyOrWithinTheRadius) {
  prop::check([this](prop::Source& s) -> std::string {
    heap.reset();
    // Positions around a few centres, so distances fall on both sides of 50 units.
    const float centres[][2] = {{100.0f, 100.0f}, {130.0f, 100.0f}, {4000.0f, 2000.0f}, {-150.0f, 8950.0f}};
    auto position = [&s, &centres](float (&at)[2]) {
      const int centre = static_cast<int>(s.below(4));
      at[0] = centres[centre][0] + static_cast<float>(s.between(-45, 45));
      at[1] = centres[centre][1] + static_cast<float>(s.between(-45, 45));
    };
    std::vector<QuestMarkerRecord> old(static_cast<size_t>(s.length(QUEST_RECORD_CAPACITY)));
    for (size_t i = 0; i < old.size(); ++i) {
      old[i] = QuestMarkerRecord{};
      position(old[i].marker_pos);
      old[i].shown_pos[0] = old[i].shown_pos[1] = shown_mark(i);
      snprintf(old[i].marker_key, sizeof old[i].marker_key, "%s", s.pick(MARKER_KEYS));
    }
    // Offsets from an old record: none, exactly 50 units, just inside, just outside.
    static const int offsets[][2] = {{0, 0}, {30, 40}, {-40, -30}, {0, 50}, {-50, 0}, {0, 49}, {35, 35}, {36, 35}};
    std::vector<Marker> batch(static_cast<size_t>(s.length(s.chance(20) ? 200 : 30)));
    for (Marker& m : batch) {
      float at[2];
      position(at);
      if (!old.empty() && s.chance(60)) {
        const QuestMarkerRecord& beside = old[s.below(old.size())];
        const int(&offset)[2] = s.pick(offsets);
        at[0] = beside.marker_pos[0] + static_cast<float>(offset[0]);
        at[1] = beside.marker_pos[1] + static_cast<float>(offset[1]);
      }
      m.x = s.chance(5) ? 0.0f : at[0];  // (0, 0) is the engine's "no position"
      m.y = s.chance(5) ? 0.0f : at[1];
      m.key = s.chance(20) ? nullptr : s.pick(MARKER_KEYS);
    }
    const std::string context = show(old, batch) + ": ";

    set_quest_table_records(old);
    UiArray array;
    for (const Marker& m : batch) array.add(nullptr, quest_object({m.x, m.y, "Main", 0, 0, m.key, "obj"}));
    feed("QuestMarkers", array.pass());
    const std::vector<QuestMarkerRecord> now = quest_table_records();

    std::vector<const Marker*> usable;
    for (const Marker& m : batch)
      if (on_map(m.x, m.y) && usable.size() < size_t{QUEST_RECORD_CAPACITY}) usable.push_back(&m);
    if (now.size() != usable.size())
      return context + std::to_string(now.size()) + " records for " + std::to_string(usable.size()) + " usable markers";

    std::vector<int> claimed_by(old.size(), -1);
    std::vector<int> source(now.size(), -1);  // the old record each new one took its position from
    for (size_t j = 0; j < now.size(); ++j) {
      const QuestMarkerRecord& r = now[j];
      const std::string at = "record " + std::to_string(j) + ": ";
      if (r.marker_pos[0] != usable[j]->x || r.marker_pos[1] != usable[j]->y) return context + at + "not its marker";
      if (r.shown_pos[0] == r.marker_pos[0] && r.shown_pos[1] == r.marker_pos[1]) continue;
      const size_t i = r.shown_pos[0] >= shown_mark(0) ? static_cast<size_t>(r.shown_pos[0] - shown_mark(0)) : old.size();
      if (i >= old.size() || r.shown_pos[0] != shown_mark(i) || r.shown_pos[1] != shown_mark(i))
        return context + at + "a shown position from nowhere";
      if (claimed_by[i] >= 0)
        return context + at + "old record " + std::to_string(i) + " already claimed by " + std::to_string(claimed_by[i]);
      claimed_by[i] = static_cast<int>(j);
      source[j] = static_cast<int>(i);
      if (r.marker_key[0] && strcmp(old[i].marker_key, r.marker_key) != 0)
        return context + at + "keyed, took the position of old record " + std::to_string(i);
      if (!r.marker_key[0] && !(squared_distance(old[i].marker_pos, r.marker_pos) < QUEST_CARRY_OVER_RADIUS_SQUARED))
        return context + at + "keyless, took the position of old record " + std::to_string(i) + " 50 or more away";
    }
    // A record that kept its own position had no unclaimed candidate left.
    for (size_t j = 0; j < now.size(); ++j) {
      if (source[j] >= 0) continue;
      const QuestMarkerRecord& r = now[j];
      for (size_t i = 0; i < old.size(); ++i) {
        const bool candidate = r.marker_key[0] ? strcmp(old[i].marker_key, r.marker_key) == 0
                                               : squared_distance(old[i].marker_pos, r.marker_pos) <
                                                     QUEST_CARRY_OVER_RADIUS_SQUARED;
        if (candidate && claimed_by[i] < 0)
          return context + "record " + std::to_string(j) + " kept its own position while old record " +
                 std::to_string(i) + " went unclaimed";
      }
    }
    return "";
  });
}

namespace {
constexpr size_t REPORT_CUT = COMPLETION_TEXT_MAX;                // the engine's report keeps 46
constexpr size_t RECORD_OBJECTIVE_CUT = QUEST_OBJECTIVE_CAPACITY - 1;  // the record keeps 47

// Texts whose lengths sit around the cuts, over two letters so that many share prefixes.
std::string near_cut_text(prop::Source& s, const std::string& alphabet) {
  static const size_t lengths[] = {45, 46, 47, 48, 44, 49, 1, 2, 3};
  std::string text(s.pick(lengths), 'a');
  for (char& c : text) c = s.one_of(alphabet);
  return text;
}

// Two texts the engine's report cannot tell apart: equal, or both cut and equal up to the cut.
bool same_as_reported(const std::string& text, const std::string& reported) {
  if (reported.size() <= REPORT_CUT) return text == reported;
  return text.size() > REPORT_CUT && text.compare(0, REPORT_CUT, reported, 0, REPORT_CUT) == 0;
}

struct Objective {
  std::string quest, objective;
};
struct Entry {
  Objective of;
  std::string rest;
};

std::string show(const std::vector<Entry>& table, const std::vector<Objective>& finished) {
  std::string out = "table [";
  for (const Entry& e : table) out += "{" + prop::show(e.of.quest + ":" + e.rest) + ", " + prop::show(e.of.objective) + "} ";
  out += "] finished [";
  for (const Objective& o : finished) out += "{" + prop::show(o.quest) + ", " + prop::show(o.objective) + "} ";
  return out + "]";
}
}  // namespace

class CompletionProperty : public FeedTest {
 protected:
  void SetUp() override {
    FeedTest::SetUp();
    TempFolder::point_log_into(folder_.path());
    orig_obj_finished = [](void*, void*) -> uint64_t { return 0; };
  }
  TempFolder folder_;
};

// Any table and any finished objectives, with quest and objective texts around the
// 46- and 47-character cuts: each objective removes the first record of its own quest and
// objective, and nothing else.
TEST_F(CompletionProperty, AFinishedObjectiveRemovesTheFirstRecordOfItsQuestAndObjective) {
  prop::check([this](prop::Source& s) -> std::string {
    heap.reset();
    completion_written.store(0);
    completion_read.store(0);
    std::vector<Objective> known(3);
    for (Objective& o : known) {
      o.quest = near_cut_text(s, "ab");
      o.objective = near_cut_text(s, "ab:");
    }
    // A known text, or one that shares its first characters, up to a cut or just past it,
    // and may go on.
    auto variant = [&s](const std::string& text) {
      static const size_t shared[] = {46, 47, 45, 48};
      if (!s.chance(50)) return text;
      std::string other = text.substr(0, s.pick(shared));
      if (s.chance(50)) other += s.one_of("ab");
      return other;
    };
    auto objective = [&]() {
      const Objective& o = known[s.below(known.size())];
      return Objective{variant(o.quest), variant(o.objective)};
    };
    std::vector<Entry> table(static_cast<size_t>(s.length(12)));
    for (Entry& e : table) e = {objective(), s.chance(50) ? "x" : "yy"};
    std::vector<Objective> finished(static_cast<size_t>(s.between(1, COMPLETION_SLOTS)));
    for (Objective& o : finished) o = objective();
    const std::string context = show(table, finished) + ": ";

    std::vector<QuestMarkerRecord> records(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      records[i] = QuestMarkerRecord{};
      snprintf(records[i].marker_key, sizeof records[i].marker_key, "%s:%s", table[i].of.quest.c_str(),
               table[i].rest.c_str());
      snprintf(records[i].objective_name, sizeof records[i].objective_name, "%s", table[i].of.objective.c_str());
      records[i].marker_number = static_cast<int32_t>(i);  // tells the records apart
    }
    set_quest_table_records(records);
    for (const Objective& o : finished) {
      char* report = heap.object(32);
      put(report, OBJECTIVE_RECORD_QUEST, heap.text(o.quest));
      put(report, OBJECTIVE_RECORD_OBJECTIVE, heap.text(o.objective));
      obj_finished_detour(nullptr, report);
    }
    drain_completions();

    std::vector<size_t> expected;  // indices into table, in order
    for (size_t i = 0; i < table.size(); ++i) expected.push_back(i);
    for (const Objective& o : finished) {
      for (size_t k = 0; k < expected.size(); ++k) {
        const Objective& of = table[expected[k]].of;
        if (same_as_reported(of.quest, o.quest) && same_as_reported(of.objective.substr(0, RECORD_OBJECTIVE_CUT), o.objective)) {
          expected.erase(expected.begin() + static_cast<long>(k));
          break;
        }
      }
    }
    const std::vector<QuestMarkerRecord> now = quest_table_records();
    std::string left;
    for (const QuestMarkerRecord& r : now) left += std::to_string(r.marker_number) + " ";
    std::string want;
    for (size_t i : expected) want += std::to_string(i) + " ";
    if (left != want) return context + "left records [" + left + "], expected [" + want + "]";
    return "";
  });
}
