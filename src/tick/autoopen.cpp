// Map auto-open: opens the game's map once per session and per save load so the
// engine feeds the point-of-interest layer, then closes it again.
#include "tick/autoopen.h"

#include <windows.h>

#include "bridge/lua_bridge.h"
#include "core/log.h"
#include "core/pak_globals.h"
#include "keys/keybind_thread.h"
#include "markers/compass_feed.h"
#include "markers/poi_feed.h"
#include "tick/key_injection.h"

AutoOpenRun autoopen;

namespace {
// Down and at once up, in the same frame.
void press(uint16_t vk) {
  inject_key(vk, true);
  inject_key(vk, false);
}

void start_run(lua_State* L, uint64_t now) {
  if (!pak_in_game(L)) return;  // looked at again 15 frames later
  if (global_type(L, pak::AUTOOPEN) == LUA_TNIL) {
    autoopen.state = AUTOOPEN_FINISHED;  // not wanted: until the next save load
    return;
  }
  // Another program in front would get the key: the first press waits for the game.
  if (!game_in_front()) return;
  autoopen.state = AUTOOPEN_WAIT_FEED;
  poi_feed_captured.store(0, std::memory_order_relaxed);  // a feed from before the run does not count
  autoopen.presses = 1;
  autoopen.press_time = now;
  log_write("auto-open: injecting map key '%c'", keybinds.map_key);
  press(keybinds.map_key);
}

void wait_for_feed(lua_State* L, uint64_t now) {
  // Looked for before the time-out: a feed after a repeat press still closes the map.
  if (poi_feed_captured.load(std::memory_order_relaxed)) {
    autoopen.capture_time = now;
    autoopen.compass_feeds_at_capture = compass_feeds_seen();
    autoopen.state = AUTOOPEN_CLOSING;
    log_write("auto-open: feed captured, will close");
    return;
  }
  if (now - autoopen.press_time <= AUTOOPEN_REPEAT_MS) return;
  if (autoopen.presses >= AUTOOPEN_MAX_PRESSES) {
    autoopen.state = AUTOOPEN_FINISHED;
    log_write("auto-open: gave up (map key not registering?)");
    return;
  }
  // Neither out of the game nor in another program's window does a press count.
  if (!pak_in_game(L) || !game_in_front()) return;
  ++autoopen.presses;
  autoopen.press_time = now;
  press(keybinds.map_key);
}

void close_map(uint64_t now) {
  if (now - autoopen.capture_time <= AUTOOPEN_CLOSE_AFTER_MS) return;
  const bool in_front = game_in_front();
  if (!in_front) autoopen.close_held_back = true;
  // Held back, and the compass fed since the feed: the player has left the map meanwhile,
  // and a late close key would land on the world and open the game's menu.
  const bool left_map = autoopen.close_held_back && compass_feeds_seen() != autoopen.compass_feeds_at_capture;
  if (!in_front && !left_map) return;  // the close key waits for the game as well
  if (!left_map) press(keybinds.close_key);
  autoopen.state = AUTOOPEN_FINISHED;
  log_write("auto-open: done");
}
}  // namespace

void autoopen_step(lua_State* L, int32_t frame) {
  // Without the player's map and close keys a run would press the wrong keys.
  if (!keybinds_ready.load()) return;
  if (autoopen.state == AUTOOPEN_FINISHED) return;
  if (autoopen.state == AUTOOPEN_IDLE && frame % AUTOOPEN_IDLE_EVERY_FRAMES != 0) return;
  const uint64_t now = GetTickCount64();
  switch (autoopen.state) {
    case AUTOOPEN_IDLE: start_run(L, now); break;
    case AUTOOPEN_WAIT_FEED: wait_for_feed(L, now); break;
    case AUTOOPEN_CLOSING: close_map(now); break;
    default: break;
  }
}

void autoopen_reset() { autoopen = AutoOpenRun{}; }
