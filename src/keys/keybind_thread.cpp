// Key-binding discovery: the thread that finds the game's map and close keys.
#include "keys/keybind_thread.h"

#include "core/engine.h"
#include "core/key_files.h"
#include "core/log.h"

uint16_t close_key = DEFAULT_CLOSE_KEY;
std::atomic<int32_t> keybinds_ready{0};

void report_keybinds(const action_search& found) {
  const char* map_source = map_key_from_config.load() ? "config" : found.map_settled ? "action map" : "default";
  const char* close_source = found.close_settled ? "action map" : "default";
  const bool nothing = !found.map_settled && !found.close_settled;
  log_write("keybinds: map 0x%02x (%s), close 0x%02x (%s)%s", map_key, map_source, close_key, close_source,
            nothing ? ACTION_MAP_NOT_FOUND : "");
  // Found or not: the auto-open goes on with whatever keys there are.
  keybinds_ready.exchange(1);
}

// Runs beside the game's threads and holds up none of them: no lock but the log's,
// and every engine read through the fault-proof reader.
DWORD WINAPI keybind_thread(LPVOID) {
  Sleep(KEYBIND_SEARCH_DELAY_MS);
  report_keybinds(search_action_map(engine_base + ACTION_VTABLE_OFFSET));
  return 0;
}
