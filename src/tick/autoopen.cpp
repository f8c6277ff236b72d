// Map auto-open: opens the game's map once per session and per save load so the
// engine feeds the point-of-interest layer, then closes it again.
#include "tick/autoopen.h"

#include "keys/keybind_thread.h"

int32_t autoopen_state = AUTOOPEN_IDLE;
int32_t autoopen_attempts;
uint64_t autoopen_inject_time;
uint64_t autoopen_capture_time;

void autoopen_step(lua_State*, int32_t) {
  // Without the player's map and close keys a run would press the wrong keys.
  if (!keybinds_ready.load()) return;
  // Not built yet: the run itself (map-key injection, waiting for the feed, closing).
  // Nothing sets keybinds_ready so far, so this point is never reached.
}

void autoopen_reset() {
  autoopen_state = AUTOOPEN_IDLE;
  autoopen_attempts = 0;
  autoopen_inject_time = 0;
  autoopen_capture_time = 0;
}
