// Objective detour: sees every objective the engine reports finished.
#pragma once
#include <cstdint>

uint64_t obj_finished_detour(void* context, void* record);
