// The settings file as read at start-up: its path beside the log and its text.
#include "core/settings_file.h"

#include <io.h>

#include <cstdio>

char settings_path[PATH_CAPACITY];
char settings_text[SETTINGS_CAPACITY];
uint8_t settings_loaded;

void read_settings_file() {
  static_assert(sizeof SETTINGS_FILE_NAME <= sizeof LOG_FILE_NAME, "replaces the log's name, so it always fits");
  path_beside(log_path, SETTINGS_FILE_NAME, settings_path);
  if (FILE* file = fopen(settings_path, "rb")) {
    const size_t read = fread(settings_text, 1, SETTINGS_CAPACITY - 1, file);
    settings_text[read] = '\0';
    fclose(file);
  }
  settings_loaded = 1;
}

bool write_settings_file(const char* text, size_t length) {
  static_assert(sizeof SETTINGS_FILE_NAME - 1 + sizeof SETTINGS_TEMP_SUFFIX <= sizeof LOG_FILE_NAME,
                "the settings path with its suffix is no longer than the log path, so it fits");
  char temp_path[PATH_CAPACITY];
  const int temp_length = snprintf(temp_path, sizeof temp_path, "%s%s", settings_path, SETTINGS_TEMP_SUFFIX);
  if (temp_length <= 0 || temp_length >= PATH_CAPACITY) return false;
  FILE* file = fopen(temp_path, "wb");
  if (!file) return false;
  bool written = fwrite(text, 1, length, file) == length;
  // On the disk before it takes the name, so a crash never leaves a short file behind.
  written = fflush(file) == 0 && _commit(_fileno(file)) == 0 && written;
  written = fclose(file) == 0 && written;
  if (written && MoveFileExA(temp_path, settings_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  remove(temp_path);
  return false;
}
