// Key-binding discovery: the thread that finds the game's map and close keys.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

constexpr uint16_t DEFAULT_CLOSE_KEY = 0x1B;  // Escape

// Written by the key-binding thread: the keys first, then keybinds_ready; the update
// thread reads the keys only once it has seen keybinds_ready set.
extern uint16_t close_key;
extern std::atomic<int32_t> keybinds_ready;

DWORD WINAPI keybind_thread(LPVOID);
