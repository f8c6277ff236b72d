// The settings file as read at start-up: its path beside the log and its text.
#include "startup/settings_file.h"

#include <cstdio>

char settings_path[PATH_CAPACITY];
char settings_text[SETTINGS_CAPACITY];
uint8_t settings_loaded;

void read_settings_file() {
  // The settings name is shorter than the log name it replaces, so it always fits.
  path_beside(log_path, SETTINGS_FILE_NAME, settings_path);
  if (FILE* file = fopen(settings_path, "rb")) {
    const size_t read = fread(settings_text, 1, SETTINGS_CAPACITY - 1, file);
    settings_text[read] = '\0';
    fclose(file);
  }
  settings_loaded = 1;
}
