// The start-up thread: waits for the engine, reads the user's files, installs the hooks.
#pragma once
#include <windows.h>

constexpr int ENGINE_WAIT_LOOKS = 240;
constexpr DWORD ENGINE_WAIT_PAUSE_MS = 500;
constexpr DWORD PRE_HOOK_DELAY_MS = 8000;  // lets the engine finish its own start before it is patched

DWORD WINAPI startup_thread(LPVOID);

// How the start-up thread looks for the engine module and waits between looks; the
// shipped plug-in always uses real_engine_wait.
struct EngineWait {
  HMODULE(WINAPI* look)(LPCSTR name);
  void(WINAPI* pause)(DWORD milliseconds);
};
extern const EngineWait real_engine_wait;

// The engine module, looked for up to ENGINE_WAIT_LOOKS times with a pause between two
// looks; null when it never appeared.
HMODULE wait_for_engine(const EngineWait& wait);
