// Objective detour: sees every objective the engine reports finished.
#include "markers/obj_finished_detour.h"

#include <cstring>

#include "core/engine.h"
#include "core/engine_memory.h"
#include "core/log.h"
#include "markers/completion.h"

namespace {
// Copies one character more than is kept, to tell a text that goes on from one that ends.
void copy_text(uintptr_t text, char (&out)[COMPLETION_TEXT_FIELD], bool& cut) {
  guarded_copy(reinterpret_cast<const char*>(text), out, COMPLETION_TEXT_MAX + 2);
  cut = strlen(out) > COMPLETION_TEXT_MAX;
  out[COMPLETION_TEXT_MAX] = '\0';
}

void take_finished_objective(const void* record) {
  region_cache cache;
  unsigned char fields[OBJECTIVE_RECORD_PROBE];
  if (!record || !read_engine(cache, record, fields, sizeof fields)) return;
  CompletedObjective entry{};
  copy_text(field_of_copy<uintptr_t>(fields, OBJECTIVE_RECORD_QUEST), entry.quest, entry.quest_cut);
  copy_text(field_of_copy<uintptr_t>(fields, OBJECTIVE_RECORD_OBJECTIVE), entry.objective, entry.objective_cut);
  if (!entry.quest[0] || !entry.objective[0]) return;
  queue_completion(entry);  // with 8 pending it is dropped, but still logged
  log_write("objective finished: %s / %s", entry.quest, entry.objective);
}
}  // namespace

uint64_t obj_finished_detour(void* context, void* record) {
  take_finished_objective(record);
  return orig_obj_finished(context, record);
}
