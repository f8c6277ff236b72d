// UI feed detour: sees every array the engine feeds to its interface scripts.
#pragma once
#include <atomic>
#include <cstdint>

// 1 after the engine fed a menu or map array, 0 after it fed the compass. Written by the
// UI feed detour on the engine's UI thread; read by the update detour.
extern std::atomic<int32_t> menu_open;

// Takes what the minimap needs from the call, then always runs the engine's own function
// with the arguments as received and returns its result.
uint64_t call_function_detour(void* context, void* name_record, void* array);
