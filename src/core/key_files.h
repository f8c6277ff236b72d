// Key files: the user's map key and panel key, each a one-line text file beside the log.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

constexpr char MAP_KEY_FILE_NAME[] = "daridodadir_mapkey.txt";
constexpr char PANEL_KEY_FILE_NAME[] = "daridodadir_uikey.txt";
constexpr uint16_t DEFAULT_MAP_KEY = 'M';      // a letter's virtual-key code is its capital
constexpr uint16_t DEFAULT_PANEL_KEY = VK_F6;

// Set by the start-up thread from the key files before the first hook is enabled and the
// key-binding thread is started; only read afterwards. map_key is the map key before the
// search (the file's or M); map_key_from_config (1: from the file) makes it the one pressed.
extern uint16_t map_key;
extern uint16_t panel_key;
extern std::atomic<int32_t> map_key_from_config;

// Start-up only, before any other thread of the plug-in exists.
void load_key_files();

// The key a panel key file's first line names, or `current` when it names none.
uint16_t parse_panel_key(const char* line, uint16_t current);
