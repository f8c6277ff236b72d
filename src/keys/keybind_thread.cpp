// Key-binding discovery: the thread that finds the game's map and close keys.
#include "keys/keybind_thread.h"

#include "core/engine.h"
#include "core/key_files.h"
#include "core/log.h"

Keybinds keybinds;
std::atomic<int32_t> keybinds_ready{0};

Keybinds resolve_keybinds(const action_search& found) {
  Keybinds result;
  result.map_key = map_key;
  if (map_key_from_config.load()) {
    result.map_source = KEY_FROM_KEY_FILE;
  } else if (found.map_settled) {
    result.map_key = found.map_key;
    result.map_source = KEY_FROM_ACTION_MAP;
  }
  if (found.close_settled) {
    result.close_key = found.close_key;
    result.close_source = KEY_FROM_ACTION_MAP;
  }
  result.action_found = found.map_settled || found.close_settled;
  return result;
}

void publish_keybinds(const Keybinds& found) {
  log_write("keybinds: map 0x%02x (%s), close 0x%02x (%s)%s", found.map_key, key_source_name(found.map_source),
            found.close_key, key_source_name(found.close_source), found.action_found ? "" : ACTION_MAP_NOT_FOUND);
  keybinds = found;
  // Found or not: the auto-open goes on with whatever keys there are.
  keybinds_ready.exchange(1);
}

// Runs beside the game's threads and holds up none of them: no lock but the log's,
// and every engine read through the fault-proof reader.
DWORD WINAPI keybind_thread(LPVOID) {
  Sleep(KEYBIND_SEARCH_DELAY_MS);
  const action_search found = search_action_map(engine_base + ACTION_VTABLE_OFFSET, map_key_from_config.load() != 0);
  publish_keybinds(resolve_keybinds(found));
  return 0;
}
