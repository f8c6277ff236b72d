// Settings hand-over and save: the pak's settings text, kept in daridodadir.cfg.
#include "bridge/settings_sync.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "bridge/lua_bridge.h"

uint8_t settings_pushed;
uint64_t settings_poll_time;
char saved_settings[SETTINGS_CAPACITY];

namespace {
void save_settings(const char* text) {
  const size_t length = strlen(text);
  // Remembered before the open: a failed open is not retried until the text changes.
  memcpy(saved_settings, text, length + 1);
  FILE* file = fopen(settings_path, "wb");
  if (!file) return;
  fwrite(text, 1, length, file);
  fclose(file);
  log_write("settings saved to daridodadir.cfg (%d bytes)", static_cast<int>(length));
}
}  // namespace

void sync_settings(lua_State* L) {
  if (!settings_loaded) return;
  if (!settings_pushed) {
    settings_pushed = 1;
    if (settings_text[0]) call_pak_function(L, "minimap_loadcfg", settings_text, 0, "cfg");
  }
  const uint64_t now = GetTickCount64();
  if (now - settings_poll_time < SETTINGS_POLL_INTERVAL_MS) return;
  settings_poll_time = now;

  const StackMark mark = hold_top(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "minimap_cfg_out");
  if (lua_type(L, -1) != LUA_TSTRING) {
    restore_top(L, mark);
    return;
  }
  char text[SETTINGS_CAPACITY];
  read_top_string(L, text, sizeof text);
  restore_top(L, mark);
  if (!text[0] || strcmp(text, saved_settings) == 0) return;
  save_settings(text);
}
