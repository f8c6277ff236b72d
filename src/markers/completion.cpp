// Objective completion: removes the quest marker of each objective the engine reports finished.
#include "markers/completion.h"

#include <windows.h>

#include <cstring>

#include "core/exclusive.h"
#include "core/log.h"
#include "markers/quest_records.h"

CompletedObjective completion_queue[COMPLETION_SLOTS];
std::atomic<int32_t> completion_written{0};
std::atomic<int32_t> completion_read{0};

// A cut text matches by its prefix only while the record keeps more of the same text: the
// objective name at least one character more, the key the quest text and its colon more.
static_assert(COMPLETION_TEXT_MAX + 1 < QUEST_OBJECTIVE_CAPACITY, "a cut objective must be told from a whole one");
static_assert(COMPLETION_TEXT_MAX + 2 < QUEST_KEY_CAPACITY, "a cut quest must be told from a whole one");
static_assert(COMPLETION_TEXT_MAX + 2 <= COMPLETION_TEXT_FIELD, "the detour copies one character more than it keeps");

namespace {
constexpr char KEY_SEPARATOR = ':';

// Engine threads that report finished objectives at the same moment take turns as the
// ring's one writer; the reader never takes this lock.
SRWLOCK producer_lock = SRWLOCK_INIT;

int32_t pending(int32_t written, int32_t read) {
  return static_cast<int32_t>(static_cast<uint32_t>(written) - static_cast<uint32_t>(read));
}

CompletedObjective& slot(int32_t entry) {
  return completion_queue[static_cast<uint32_t>(entry) % COMPLETION_SLOTS];
}

// Whether a record with this marker key and objective name belongs to the entry.
bool completion_matches(const CompletedObjective& entry, const char* marker_key, const char* objective_name) {
  const size_t quest_length = strlen(entry.quest);
  if (strncmp(marker_key, entry.quest, quest_length) != 0) return false;
  // A whole quest text ends at the key's colon, so "q1" is not the quest of "q10:x". A cut
  // one goes on with more of the quest's own name, and a colon right there would end a
  // different, shorter quest.
  const char next = marker_key[quest_length];
  if (entry.quest_cut ? (next == KEY_SEPARATOR || next == '\0') : next != KEY_SEPARATOR) return false;
  if (!entry.objective_cut) return strcmp(objective_name, entry.objective) == 0;
  // The record keeps one character more than the entry: a cut objective matches a name
  // that starts with it and goes on.
  return strncmp(objective_name, entry.objective, COMPLETION_TEXT_MAX) == 0 &&
         strlen(objective_name) > COMPLETION_TEXT_MAX;
}

// Under the table's lock: a test that only compares.
bool record_of_entry(const QuestMarkerRecord& record, const void* entry) {
  return completion_matches(*static_cast<const CompletedObjective*>(entry), record.marker_key, record.objective_name);
}
}  // namespace

bool queue_completion(const CompletedObjective& entry) {
  exclusive producers(producer_lock);
  const int32_t written = completion_written.load(std::memory_order_relaxed);
  if (pending(written, completion_read.load(std::memory_order_acquire)) >= COMPLETION_SLOTS) return false;
  slot(written) = entry;
  completion_written.fetch_add(1, std::memory_order_release);
  return true;
}

void drain_completions() {
  // The entries pending now, eight at most: one reported while they are drained waits for
  // the next frame, so an engine that reports without pause cannot hold the frame here.
  const int32_t written = completion_written.load(std::memory_order_acquire);
  int32_t read = completion_read.load(std::memory_order_relaxed);
  while (read != written) {
    const CompletedObjective entry = slot(read);
    completion_read.fetch_add(1, std::memory_order_release);  // the slot is free again
    ++read;

    // An empty table discards the entry; the line is written once the table is let go.
    char removed_key[QUEST_KEY_CAPACITY];
    if (remove_first_quest_record(record_of_entry, &entry, removed_key))
      log_write("completed -> removed marker %s", removed_key);
  }
}
