// The settings file as read at start-up: its path beside the log and its text.
#pragma once
#include <cstdint>

#include "startup/log.h"

constexpr char SETTINGS_FILE_NAME[] = "daridodadir.cfg";
constexpr int SETTINGS_CAPACITY = 4096;  // 4095 bytes of text and a NUL

extern char settings_path[PATH_CAPACITY];
extern char settings_text[SETTINGS_CAPACITY];
extern uint8_t settings_loaded;

// Builds settings_path, reads the file (missing: empty text) and sets settings_loaded.
void read_settings_file();
