// Log file: one line per event, beside the plug-in, one previous generation.
#pragma once
#include <windows.h>

constexpr int PATH_CAPACITY = 260;  // MAX_PATH: every path buffer of the plug-in
constexpr char LOG_FILE_NAME[] = "daridodadir_asi.log";  // beside the plug-in; the base of every other file's path
// Written once by the library entry on the loader's thread, before any thread of ours
// exists; only read afterwards, from every thread.
extern char log_path[PATH_CAPACITY];

void log_init_path(HMODULE module);
void log_rotate();
void log_write(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// Copies `source_path` (at most 259 characters) into `out` and puts `file_name`
// right after its last backslash; the bare name when there is no backslash.
// Returns false, leaving `out` empty, when the result would not fit.
bool path_beside(const char* source_path, const char* file_name, char (&out)[PATH_CAPACITY]);
