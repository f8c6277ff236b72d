// Update detour: everything that must run on the engine's update thread, once per frame.
#pragma once
#include <cstdint>

uint64_t update_detour(void* engine_object, void* a2, void* a3, void* a4);
