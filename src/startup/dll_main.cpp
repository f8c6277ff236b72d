// Library entry: prepares the log and starts the start-up thread; never waits, never touches the engine.
#include <windows.h>

#include "core/log.h"
#include "startup/startup_thread.h"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // Detach leaves hooks, threads and files as they are until the process ends.
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  DisableThreadLibraryCalls(module);
  // Pinned: an unload would leave the engine's three jumps pointing into freed code and
  // the start-up thread running in it.
  HMODULE pinned;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(module), &pinned);
  log_init_path(module);
  log_rotate();
  log_write("=== BROV Minimap loaded ===");
  CreateThread(nullptr, 0, startup_thread, nullptr, 0, nullptr);
  return TRUE;
}
