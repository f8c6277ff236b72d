// UI feed detour: sees every array the engine feeds to its interface scripts.
#pragma once
#include <atomic>
#include <cstdint>

// Written by the UI feed detour on the engine's UI thread; read by the update detour.
extern std::atomic<int32_t> menu_open;

uint64_t call_function_detour(void* context, void* name_record, void* array);
