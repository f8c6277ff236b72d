// Key-binding discovery: the thread that finds the game's map and close keys.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "keys/action_map.h"

constexpr uint16_t DEFAULT_CLOSE_KEY = 0x1B;  // Escape
// The engine fills its action map while the game starts; the search waits for it.
constexpr DWORD KEYBIND_SEARCH_DELAY_MS = 10000;
constexpr char ACTION_MAP_NOT_FOUND[] = "  [action map not found - offsets may not match this game build]";

// Written by the key-binding thread: the keys first, then keybinds_ready by atomic
// exchange; the update thread reads the keys only once it has seen keybinds_ready set.
extern uint16_t close_key;
extern std::atomic<int32_t> keybinds_ready;

// Started once by the start-up thread after "armed": the pause, the search, the summary.
DWORD WINAPI keybind_thread(LPVOID);

// The summary line for a finished search, then keybinds_ready.
void report_keybinds(const action_search& found);
