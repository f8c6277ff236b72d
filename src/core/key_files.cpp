// Key files: the user's map key and panel key, each a one-line text file beside the log.
#include "core/key_files.h"

#include <cstdio>
#include <cstdlib>

#include "core/engine_memory.h"
#include "core/log.h"

uint16_t map_key = DEFAULT_MAP_KEY;
uint16_t panel_key = DEFAULT_PANEL_KEY;
std::atomic<int32_t> map_key_from_config{0};

namespace {
constexpr int PANEL_LINE_CAPACITY = 16;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

void load_map_key_file() {
  char path[PATH_CAPACITY];
  if (!path_beside(log_path, MAP_KEY_FILE_NAME, path)) return;  // the name does not fit: not read
  FILE* file = fopen(path, "r");
  if (!file) return;
  const int c = fgetc(file);
  fclose(file);
  if (c == ' ' || !printable(static_cast<char>(c))) return;  // EOF and bytes from 0x80 included
  map_key = static_cast<uint16_t>(upper(static_cast<char>(c)));
  map_key_from_config.store(1);
  log_write("map key set to '%c' from config", map_key);
}

void load_panel_key_file() {
  char path[PATH_CAPACITY];
  if (!path_beside(log_path, PANEL_KEY_FILE_NAME, path)) return;
  FILE* file = fopen(path, "r");
  if (!file) return;
  char line[PANEL_LINE_CAPACITY] = {};
  if (!fgets(line, sizeof line, file)) line[0] = '\0';
  fclose(file);
  panel_key = parse_panel_key(line, panel_key);
  log_write("panel key set to 0x%02x from config", panel_key);
}
}  // namespace

uint16_t parse_panel_key(const char* line, uint16_t current) {
  const char lead = line[0];
  const char second = lead ? line[1] : '\0';
  if ((lead == 'f' || lead == 'F') && second >= '1' && second <= '9') {
    const int v = atoi(line + 1);
    return (v >= 1 && v <= 12) ? static_cast<uint16_t>(VK_F1 + v - 1) : current;
  }
  // A lone letter: the second byte ends the word (NUL, blank, line break or any byte from 0x80).
  if (is_letter(lead) && static_cast<signed char>(second) <= 32) return static_cast<uint16_t>(upper(lead));
  const int v = atoi(line);
  return (v >= 1 && v <= 255) ? static_cast<uint16_t>(v) : current;
}

void load_key_files() {
  load_map_key_file();
  load_panel_key_file();
}
