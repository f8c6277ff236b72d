// Log file: one line per event, beside the plug-in, one previous generation.
#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/exclusive.h"

char log_path[PATH_CAPACITY];

namespace {
// Lines from different threads would interleave inside one file otherwise.
SRWLOCK log_lock = SRWLOCK_INIT;
}  // namespace

bool path_beside(const char* source_path, const char* file_name, char (&out)[PATH_CAPACITY]) {
  char copy[PATH_CAPACITY];
  strncpy(copy, source_path, PATH_CAPACITY - 1);
  copy[PATH_CAPACITY - 1] = '\0';
  out[0] = '\0';
  const char* slash = strrchr(copy, '\\');
  const size_t dir_len = slash ? static_cast<size_t>(slash - copy) + 1 : 0;
  const size_t name_len = strlen(file_name);
  if (dir_len + name_len + 1 > PATH_CAPACITY) return false;
  memcpy(out, copy, dir_len);
  memcpy(out + dir_len, file_name, name_len + 1);
  return true;
}

void log_init_path(HMODULE module) {
  char module_path[PATH_CAPACITY] = {};
  const DWORD length = GetModuleFileNameA(module, module_path, PATH_CAPACITY);
  // A directory too long for the log name falls back to the bare name as well.
  if (length == 0 || length >= PATH_CAPACITY || !path_beside(module_path, LOG_FILE_NAME, log_path)) {
    memcpy(log_path, LOG_FILE_NAME, sizeof LOG_FILE_NAME);
  }
}

void log_rotate() {
  char previous[PATH_CAPACITY];
  const int length = snprintf(previous, sizeof previous, "%s.prev", log_path);
  if (length <= 0 || length >= PATH_CAPACITY) return;
  remove(previous);
  rename(log_path, previous);
}

void log_write(const char* format, ...) {
  exclusive guard(log_lock);
  if (FILE* stream = fopen(log_path, "a")) {
    fprintf(stream, "[t+%llums] ", static_cast<unsigned long long>(GetTickCount64()));
    va_list args;
    va_start(args, format);
    vfprintf(stream, format, args);
    va_end(args);
    fputc('\n', stream);
    fclose(stream);
  }
}
