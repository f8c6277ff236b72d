// Update detour: everything that must run on the engine's update thread, once per frame.
#include "tick/update_detour.h"

#include <windows.h>

#include "bridge/lua_bridge.h"
#include "core/pak_globals.h"
#include "bridge/settings_sync.h"
#include "markers/call_function_detour.h"
#include "markers/compass_feed.h"
#include "markers/completion.h"
#include "markers/live_positions.h"
#include "markers/poi_feed.h"
#include "markers/quest_records.h"
#include "core/engine.h"
#include "core/engine_memory.h"
#include "core/log.h"
#include "tick/autoopen.h"
#include "tick/panel_keys.h"

FrameState frame_state;

namespace {
// Null when the engine object carries none, or when its field cannot be read (a game
// build with another layout): such a frame only runs the engine's update.
lua_State* engine_lua_state(void* engine_object) {
  lua_State* L = nullptr;
  region_cache cache;
  if (!read_engine_value(cache, static_cast<const char*>(engine_object) + ENGINE_OBJECT_LUA_STATE, &L)) return nullptr;
  return L;
}

void give_up_verification() {
  if (frame_state.verify_giveup_logged) return;
  frame_state.verify_giveup_logged = true;
  log_write("bridge never verified - engine offsets don't match this game build (this companion targets game %s)",
            GAME_BUILD);
}

// True when the bridge answers in this frame, so the body runs in it too.
bool verify_bridge(lua_State* L, int32_t frame) {
  if (frame_state.verify_attempts >= VERIFY_MAX_ATTEMPTS) {
    give_up_verification();
    return false;
  }
  if (frame % VERIFY_EVERY_FRAMES != 0) return false;

  const int type = global_type(L, ENGINE_SYSTEM_GLOBAL);
  frame_state.bridge_verified = type == LUA_TTABLE;
  ++frame_state.verify_attempts;
  if (frame_state.bridge_verified) {
    if (frame_state.bridge_verified_time == 0) frame_state.bridge_verified_time = GetTickCount64();
    log_write("bridge verify: _G.System type=%d %s", type, "ok");
    return true;
  }
  if (frame_state.verify_attempts <= VERIFY_LOGGED_FAILURES)
    log_write("bridge verify: _G.System type=%d %s", type, "");
  if (frame_state.verify_attempts >= VERIFY_MAX_ATTEMPTS) give_up_verification();
  return false;
}

void announce(lua_State* L) {
  // The call counts as made whatever the pak's function does with it.
  if (!frame_state.asi_announced && call_global(L, pak::ASI, "1")) frame_state.asi_announced = true;
}

void report_pak(lua_State* L) {
  if (frame_state.pak_reported) return;
  if (global_type(L, pak::APPLY) == LUA_TFUNCTION) {
    frame_state.pak_reported = true;
    log_write("pak side: present - the minimap pak is loaded");
  } else if (frame_state.bridge_verified_time != 0 &&
             GetTickCount64() - frame_state.bridge_verified_time > PAK_REPORT_GRACE_MS) {
    frame_state.pak_reported = true;
    log_write("pak side: NOT found - the minimap pak isn't loaded; the companion alone shows no map. "
              "Install the main file (Mods/minimap/) and fully restart the game.");
  }
}

// Any value but nil, false included, announces a loaded save, and only the pak clears it.
// The quest and compass reset and the acknowledgement repeat every frame until it does;
// the auto-open run is reset and the line written once per load, when the flag appears:
// a pak that never clears it would otherwise press the map key every 15 frames forever
// and grow the log every frame.
void handle_fresh_load(lua_State* L) {
  if (global_type(L, pak::FRESHLOAD) == LUA_TNIL) {
    frame_state.fresh_load_seen = false;
    return;
  }
  if (!frame_state.fresh_load_seen) {
    frame_state.fresh_load_seen = true;
    autoopen_reset();
    poi_feed_captured.store(0);
    log_write("save loaded -> reset auto-open + quest markers");
  }
  clear_quest_records();
  forget_compass_markers();
  call_global(L, pak::ACK_LOAD, nullptr);
}

// The quest text of this frame's refresh, when it wrote one, and the latest point-of-interest
// batch, when one came since the last push.
void push_payloads(lua_State* L, QuestText quest) {
  if (quest.records) call_pak_function(L, pak::APPLY, quest.records, quest.count, "quest");
  // Claimed before it is read, and a copy taken under the feed's lock: a batch replaced
  // while still unclaimed is pushed once, as its latest text, and the UI thread may publish
  // the next batch while the pak is still reading this one.
  static char outgoing_poi[POI_PAYLOAD_CAPACITY];
  int32_t records = 0;
  if (claim_poi_payload(outgoing_poi, &records)) call_pak_function(L, pak::APPLY_POI, outgoing_poi, records, "poi");
}

// Offered once per change, even when the pak has no minimap_menu to take it.
void report_menu(lua_State* L) {
  const int32_t open = menu_open.load(std::memory_order_relaxed);
  if (open == frame_state.menu_sent) return;
  frame_state.menu_sent = open;
  call_global(L, pak::MENU, open ? "1" : "0");
}

void run_frame_body(lua_State* L, int32_t frame) {
  announce(L);
  report_pak(L);
  handle_fresh_load(L);
  drain_completions();  // after the reset: completions from before a load meet an empty table
  sync_settings(L);
  push_payloads(L, refresh_quest_text());
  autoopen_step(L, frame);
  poll_panel_keys(L);
  report_menu(L);
}
}  // namespace

uint64_t update_detour(void* engine_object, void* a2, void* a3, void* a4) {
  const uint64_t result = orig_update(engine_object, a2, a3, a4);
  lua_State* L = engine_lua_state(engine_object);
  if (!L) return result;  // no Lua this frame: not counted

  const int32_t frame = ++frame_state.frame;
  if (frame == 1) {
    log_write("update hook live");
    return result;
  }
  if (frame <= WARMUP_FRAMES) return result;
  if (!frame_state.bridge_verified && !verify_bridge(L, frame)) return result;
  run_frame_body(L, frame);
  return result;
}
