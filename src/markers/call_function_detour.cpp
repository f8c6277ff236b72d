// UI feed detour: sees every array the engine feeds to its interface scripts.
#include "markers/call_function_detour.h"

#include "core/engine.h"

std::atomic<int32_t> menu_open{0};

// The feed is not read yet: every call goes straight on to the engine.
uint64_t call_function_detour(void* context, void* name_record, void* array) {
  return orig_call_function(context, name_record, array);
}
