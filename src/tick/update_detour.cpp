// Update detour: everything that must run on the engine's update thread, once per frame.
#include "tick/update_detour.h"

#include "startup/engine.h"

uint64_t update_detour(void* engine_object, void* a2, void* a3, void* a4) {
  return orig_update(engine_object, a2, a3, a4);
}
