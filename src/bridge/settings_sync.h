// Settings hand-over and save: the pak's settings text, kept in the settings file.
#pragma once
#include <cstdint>

#include "core/settings_file.h"

struct lua_State;

constexpr uint64_t SETTINGS_POLL_INTERVAL_MS = 2000;

// The settings hand-over's own state. Update thread only (sync_settings): nothing else
// reads or writes it.
struct SettingsSyncState {
  bool pushed = false;         // the start-up text was handed over (or there was none)
  uint64_t poll_time = 0;      // GetTickCount64 at the last poll of the pak's text
  char saved[SETTINGS_CAPACITY] = {};  // the text last written whole to the file
};
extern SettingsSyncState settings_sync_state;

// Every body frame: hands the start-up text to the pak once, then polls the pak's
// current text every 2 s and writes it to the settings file when it has changed.
void sync_settings(lua_State* L);
