// A whole file read byte for byte: used by the stand-in game and by the unit tests.
#pragma once
#include <cstdio>
#include <string>

namespace whole_file {
// The file's bytes; `exists` false (and nothing read) when it cannot be opened.
inline std::string read(const std::string& path, bool* exists = nullptr) {
  std::string content;
  FILE* file = fopen(path.c_str(), "rb");
  if (exists) *exists = file != nullptr;
  if (!file) return content;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, n);
  fclose(file);
  return content;
}
}  // namespace whole_file
