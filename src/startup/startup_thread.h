// The start-up thread: waits for the engine, reads the user's files, installs the hooks.
#pragma once
#include <windows.h>

constexpr int ENGINE_WAIT_LOOKS = 240;
constexpr DWORD ENGINE_WAIT_PAUSE_MS = 500;
constexpr DWORD PRE_HOOK_DELAY_MS = 8000;  // lets the engine finish its own start before it is patched

DWORD WINAPI startup_thread(LPVOID);
