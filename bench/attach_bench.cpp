// The plug-in's process attach: the time the loader spends in the entry point of
// DARIDodadir.asi (the C runtime's start and DllMain), against the same for a DLL whose
// DllMain does nothing. A module attaches once, so every iteration loads a copy of its own.
// The plug-in's copies start their start-up threads, which wait for an engine that never
// comes: this program loads no engine and measures nothing else.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {
// ntdll's DLL load notification: it arrives once the loader has mapped a DLL and resolved
// its imports, right before it calls the entry point.
struct unicode_string {
  USHORT length;
  USHORT maximum_length;
  PWSTR buffer;
};
struct dll_notification {
  ULONG flags;
  const unicode_string* full_name;
  const unicode_string* base_name;
  void* base;
  ULONG size;
};
constexpr ULONG DLL_LOADED = 1;
using notification_fn = void(CALLBACK*)(ULONG reason, const dll_notification* data, void* context);
using register_fn = LONG(NTAPI*)(ULONG flags, notification_fn function, void* context, void** cookie);

LARGE_INTEGER entry_reached;

void CALLBACK on_dll_notification(ULONG reason, const dll_notification*, void*) {
  if (reason == DLL_LOADED) QueryPerformanceCounter(&entry_reached);
}

bool watch_loads() {
  static const bool watching = [] {
    auto register_notification = reinterpret_cast<register_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrRegisterDllNotification")));
    void* cookie = nullptr;
    return register_notification && register_notification(0, on_dll_notification, nullptr, &cookie) == 0;
  }();
  return watching;
}

std::string beside_program(const char* relative) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  return folder.substr(0, folder.find_last_of('\\') + 1) + relative;
}

// Fresh copies of a DLL in a folder of their own beside the program.
std::vector<std::string> copies_of(const std::string& dll, const char* stem, size_t count) {
  static int batch = 0;
  const std::string folder = beside_program("attach");
  CreateDirectoryA(folder.c_str(), nullptr);
  std::vector<std::string> copies;
  for (size_t i = 0; i < count; ++i) {
    char name[64];
    snprintf(name, sizeof name, "\\%s_%lu_%d_%zu.dll", stem, GetCurrentProcessId(), batch, i);
    const std::string copy = folder + name;
    if (!CopyFileA(dll.c_str(), copy.c_str(), FALSE)) return {};
    copies.push_back(copy);
  }
  ++batch;
  return copies;
}

void process_attach(benchmark::State& state, const char* dll, const char* stem) {
  if (!watch_loads()) return state.SkipWithError("no LdrRegisterDllNotification");
  const std::vector<std::string> copies = copies_of(beside_program(dll), stem, state.max_iterations);
  if (copies.size() != static_cast<size_t>(state.max_iterations)) return state.SkipWithError("could not copy the DLL");
  LARGE_INTEGER frequency, returned;
  QueryPerformanceFrequency(&frequency);
  size_t at = 0;
  for (auto _ : state) {
    entry_reached.QuadPart = 0;
    if (!LoadLibraryA(copies[at++].c_str())) return state.SkipWithError("LoadLibrary failed");
    QueryPerformanceCounter(&returned);
    if (!entry_reached.QuadPart) return state.SkipWithError("no load notification");
    state.SetIterationTime(static_cast<double>(returned.QuadPart - entry_reached.QuadPart) /
                           static_cast<double>(frequency.QuadPart));
  }
}
}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("dll_main_attach/plugin", process_attach, "..\\game\\DARIDodadir.asi", "plugin")
      ->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("dll_main_attach/reference", process_attach, "bench_empty_dll.dll", "empty")
      ->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
  return run_benchmarks(argc, argv);
}
