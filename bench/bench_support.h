// What the benchmarks share: the median of their rounds and the stand-in engine beside them.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Rounds alternate between the two sides being compared; the median drops outliers.
inline double median(double* values, int n) {
  std::sort(values, values + n);
  return values[n / 2];
}

// Loads the stand-in QZGame.dll from build/game (the benchmarks sit in build/bench) or the
// current folder; null, after saying so, when it is in neither.
inline HMODULE load_stand_in_engine(const char* bench_name) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (char* slash = strrchr(path, '\\')) strcpy(slash + 1, "..\\game\\QZGame.dll");
  HMODULE engine = LoadLibraryA(path);
  if (!engine) engine = LoadLibraryA("QZGame.dll");
  if (!engine) printf("%s: QZGame.dll not found beside build/game\n", bench_name);
  return engine;
}
