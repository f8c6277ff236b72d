// What the benchmarks share: the library's start and the stand-in engine beside them.
#pragma once
#include <windows.h>

#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>

// Every benchmark program: the library's flags (repetitions, filters, JSON out), then the
// cases registered so far.
inline int run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Loads the stand-in QZGame.dll from build/game (the benchmarks sit in build/bench) or the
// current folder; null, after saying so, when it is in neither.
inline HMODULE load_stand_in_engine(const char* bench_name) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (char* slash = strrchr(path, '\\')) strcpy(slash + 1, "..\\game\\QZGame.dll");
  HMODULE engine = LoadLibraryA(path);
  if (!engine) engine = LoadLibraryA("QZGame.dll");
  if (!engine) fprintf(stderr, "%s: QZGame.dll not found beside build/game\n", bench_name);
  return engine;
}

// An export of the stand-in engine as the function type it has.
template <typename Function>
Function engine_export(HMODULE engine, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(engine, name)));
}
