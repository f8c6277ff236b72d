// Objective detour: sees every objective the engine reports finished.
#pragma once
#include <cstddef>
#include <cstdint>

// The engine's record of a finished objective (the second argument of ObjFinished).
constexpr size_t OBJECTIVE_RECORD_PROBE = 24;       // bytes read in one piece before any field
constexpr size_t OBJECTIVE_RECORD_QUEST = 0x08;     // pointer: the quest text
constexpr size_t OBJECTIVE_RECORD_OBJECTIVE = 0x10; // pointer: the objective text

// Queues the objective's texts for drain_completions and logs them, then always runs the
// engine's own function with the arguments as received and returns its result.
uint64_t obj_finished_detour(void* context, void* record);
