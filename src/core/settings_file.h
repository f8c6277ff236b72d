// The settings file as read at start-up: its path beside the log and its text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/log.h"

constexpr char SETTINGS_FILE_NAME[] = "daridodadir.cfg";
constexpr char SETTINGS_TEMP_SUFFIX[] = ".tmp";  // the new text before it replaces the file
constexpr int SETTINGS_CAPACITY = 4096;  // 4095 bytes of text and a NUL

// Written by the start-up thread before the first hook is enabled; the update thread
// only reads them afterwards.
extern char settings_path[PATH_CAPACITY];
extern char settings_text[SETTINGS_CAPACITY];
extern uint8_t settings_loaded;

// Builds settings_path, reads the file (missing: empty text) and sets settings_loaded.
void read_settings_file();

// Replaces the settings file with text (length bytes, no terminator) in one step: the
// text goes to a temporary file beside it, which then takes the settings file's name.
// True only when all of it reached the file; otherwise the old file is left as it was.
bool write_settings_file(const char* text, size_t length);
