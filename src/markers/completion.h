// Objective completion: removes the quest marker of each objective the engine reports finished.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int COMPLETION_SLOTS = 8;            // finished objectives pending between two frames
constexpr size_t COMPLETION_TEXT_MAX = 46;     // characters kept of each text
constexpr size_t COMPLETION_TEXT_FIELD = 48;   // one more is copied, to see a text that goes on, and a NUL

// A finished objective as the engine named it, each text cut to its first 46 characters.
// A cut text says so: the marker key and objective name it is matched against keep more
// of the same text (95 and 47 characters), so a cut text matches by its prefix there.
struct CompletedObjective {
  char quest[COMPLETION_TEXT_FIELD];
  char objective[COMPLETION_TEXT_FIELD];
  bool quest_cut;
  bool objective_cut;
};

// A single-producer, single-consumer ring: entry n lives in slot n modulo 8. The producer
// (the objective detour, on whichever engine thread finishes objectives; several such
// threads take turns through a lock of their own) fills the slot, then advances
// completion_written with a release; the consumer (drain_completions, update thread) reads
// completion_written with an acquire, copies the slot out, then advances completion_read
// with a release, which the producer reads with an acquire before reusing the slot.
// Pending entries: completion_written - completion_read, 0 to 8, as a wrapping difference.
extern CompletedObjective completion_queue[COMPLETION_SLOTS];
extern std::atomic<int32_t> completion_written;
extern std::atomic<int32_t> completion_read;

// Queues a finished objective; false, queuing nothing, while 8 are pending.
bool queue_completion(const CompletedObjective& entry);

// Once per frame on the update thread, right after the save-load check: each entry pending
// when it starts removes the first quest record whose key is its quest text and ":" and
// whose objective name is its objective text, and logs the removal.
void drain_completions();
