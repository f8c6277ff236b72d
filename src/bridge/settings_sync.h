// Settings hand-over and save: the pak's settings text, kept in the settings file.
#pragma once
#include <cstdint>

#include "core/settings_file.h"

struct lua_State;

constexpr uint64_t SETTINGS_POLL_INTERVAL_MS = 2000;

// Owned by sync_settings, on the update thread only.
extern uint8_t settings_pushed;
extern uint64_t settings_poll_time;
extern char saved_settings[SETTINGS_CAPACITY];

// Every body frame: hands the start-up text to the pak once, then polls the pak's
// current text every 2 s and writes it to the settings file when it has changed.
void sync_settings(lua_State* L);
