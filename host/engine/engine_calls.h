// The stand-in engine's own calls of its hookable functions, shared by its threads.
#pragma once
#include <cstdint>
#include <string>

namespace qz {
// Calls ObjFinished through its fixed address (directly while that page is unreadable) with
// a context of the engine's and `record`; true when the engine's own answer came back.
bool call_obj_finished(void* record);

// The quest text and objective text of the world's quest number `n` modulo their count:
// the quest text is the marker key up to its first colon. False while there is no quest;
// `has_objective` is false for a quest made without an objective text.
bool world_objective(uint64_t n, std::string* quest, std::string* objective, bool* has_objective);

// The pak's init.lua raised or did not compile: the message, kept for the pak watch.
void pak_load_failed(const char* message);
}  // namespace qz
