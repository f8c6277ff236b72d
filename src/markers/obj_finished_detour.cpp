// Objective detour: sees every objective the engine reports finished.
#include "markers/obj_finished_detour.h"

#include "core/engine.h"

// Finished objectives are not queued yet: every call goes straight on to the engine.
uint64_t obj_finished_detour(void* context, void* record) { return orig_obj_finished(context, record); }
