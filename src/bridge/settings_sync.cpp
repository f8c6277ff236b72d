// Settings hand-over and save: the pak's settings text, kept in the settings file.
#include "bridge/settings_sync.h"

#include <windows.h>

#include <cstring>

#include "bridge/lua_bridge.h"
#include "core/log.h"
#include "core/pak_globals.h"

SettingsSyncState settings_sync_state;

namespace {
// Saved only once the whole text is in the file; a failed save is tried again at the
// next poll (the text still differs from the saved one), silently until it succeeds.
void save_settings(const char* text) {
  const size_t length = strlen(text);
  if (!write_settings_file(text, length)) return;
  memcpy(settings_sync_state.saved, text, length + 1);
  log_write("settings saved to %s (%d bytes)", SETTINGS_FILE_NAME, static_cast<int>(length));
}
}  // namespace

void sync_settings(lua_State* L) {
  if (!settings_loaded) return;
  if (!settings_sync_state.pushed) {
    settings_sync_state.pushed = true;
    if (settings_text[0]) call_pak_function(L, pak::LOADCFG, settings_text, 0, "cfg");
  }
  const uint64_t now = GetTickCount64();
  if (now - settings_sync_state.poll_time < SETTINGS_POLL_INTERVAL_MS) return;
  settings_sync_state.poll_time = now;

  const StackMark mark = hold_top(L);
  if (!mark.held) return;
  lua_getfield(L, LUA_GLOBALSINDEX, pak::CFG_OUT);
  if (lua_type(L, -1) != LUA_TSTRING) {
    restore_top(L, mark);
    return;
  }
  char text[SETTINGS_CAPACITY];
  read_top_string(L, text, sizeof text);
  restore_top(L, mark);
  if (!text[0] || strcmp(text, settings_sync_state.saved) == 0) return;
  save_settings(text);
}
