// A fresh folder under the system's temporary folder for one test, and small file helpers.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

// The tag, the process id and the milliseconds since boot make up the name, which keeps the
// folders of different tests and processes apart.
inline std::string make_temp_dir(const char* tag) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + "dd_" + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
                    std::to_string(GetTickCount64());
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// Reads in 4096-byte chunks until fread returns 0; `found` tells whether the file opened, and a
// file that cannot be opened gives an empty string.
inline std::string read_file(const std::string& path, bool* found = nullptr) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  if (found) *found = f != nullptr;
  if (!f) return text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  fclose(f);
  return text;
}

// Binary mode writes the bytes as given, with no carriage returns added before line feeds.
inline void write_file(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}
