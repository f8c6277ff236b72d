// Key-binding discovery: the thread that finds the game's map and close keys.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "core/key_files.h"
#include "keys/action_map.h"

constexpr uint16_t DEFAULT_CLOSE_KEY = VK_ESCAPE;
// The engine fills its action map while the game starts; the search waits for it.
constexpr DWORD KEYBIND_SEARCH_DELAY_MS = 10000;
constexpr char ACTION_MAP_NOT_FOUND[] = "  [action map not found - offsets may not match this game build]";

// Where a key came from.
enum key_source : uint8_t { KEY_FROM_DEFAULT, KEY_FROM_KEY_FILE, KEY_FROM_ACTION_MAP };
// Its name in the summary line, switched on beside the enum so the two cannot drift.
inline const char* key_source_name(key_source source) {
  switch (source) {
    case KEY_FROM_KEY_FILE: return "config";
    case KEY_FROM_ACTION_MAP: return "action map";
    default: return "default";
  }
}

// The keys the map auto-open presses, each with where it came from.
struct Keybinds {
  uint16_t map_key = DEFAULT_MAP_KEY;
  key_source map_source = KEY_FROM_DEFAULT;
  uint16_t close_key = DEFAULT_CLOSE_KEY;
  key_source close_source = KEY_FROM_DEFAULT;
  bool action_found = false;  // the search found the map or the close action at all
};

// Written once, whole, by the key-binding thread, then keybinds_ready by atomic exchange;
// the update thread reads keybinds only once it has seen keybinds_ready set.
extern Keybinds keybinds;
extern std::atomic<int32_t> keybinds_ready;

// Started once by the start-up thread after "armed": the pause, the search, the summary.
DWORD WINAPI keybind_thread(LPVOID);

// The keys a finished search leads to: a map key from the key file wins over the action
// map, and a key nothing gave stays at its default (the map key at the start-up map_key).
Keybinds resolve_keybinds(const action_search& found);

// Writes the summary line, then publishes the keys and sets keybinds_ready.
void publish_keybinds(const Keybinds& found);
