// The start-up thread: waits for the engine, reads the user's files, installs the hooks.
#include "startup/startup_thread.h"

#include <cstdio>

#include "core/key_files.h"
#include "keys/keybind_thread.h"
#include "markers/call_function_detour.h"
#include "markers/obj_finished_detour.h"
#include "core/engine.h"
#include "startup/hook_install.h"
#include "core/log.h"
#include "core/settings_file.h"
#include "tick/update_detour.h"

namespace {
constexpr size_t STALE_BUILD_NOTE_CAPACITY = 96;  // the note on a hook failure when neither prologue matched
}  // namespace

// The shipped start-up waits through GetModuleHandleA and Sleep; wait_for_engine takes the pair as
// a parameter so other lookups and pauses can be passed in.
const EngineWait real_engine_wait = {GetModuleHandleA, Sleep};

// Looks for the engine module up to ENGINE_WAIT_LOOKS times, pausing ENGINE_WAIT_PAUSE_MS between
// looks. With three looks there would be two pauses. Returns null when the module never appears.
HMODULE wait_for_engine(const EngineWait& wait) {
  for (int look = 1;; ++look) {
    if (HMODULE module = wait.look(ENGINE_MODULE_NAME)) return module;
    if (look == ENGINE_WAIT_LOOKS) return nullptr;  // no pause after the last look
    wait.pause(ENGINE_WAIT_PAUSE_MS);
  }
}

DWORD WINAPI startup_thread(LPVOID) {
  HMODULE engine = wait_for_engine(real_engine_wait);
  if (!engine) {
    log_write("%s never appeared", ENGINE_MODULE_NAME);
    return 0;
  }
  engine_base = reinterpret_cast<uintptr_t>(engine);
  log_write("%s base=%p", ENGINE_MODULE_NAME, static_cast<void*>(engine));

  load_key_files();
  read_settings_file();
  Sleep(PRE_HOOK_DELAY_MS);
  resolve_lua_functions();

  // MinHook must be initialised before any hook is created; on failure no hook is installed and no
  // key thread starts.
  if (MH_Initialize() != MH_OK) {
    log_write("MH_Initialize failed");
    return 0;
  }
  // The prologue checks only shape the log. A mismatch or an already-hooked target still goes on
  // to installation.
  const prologue_status update_check = check_prologue(engine_address(engine_offset::Update), UPDATE_PROLOGUE);
  const prologue_status call_check =
      check_prologue(engine_address(engine_offset::CallFunction), CALL_FUNCTION_PROLOGUE);
  log_write("offset check: Update=%s CallFunction=%s", prologue_status_word(update_check),
            prologue_status_word(call_check));
  char suffix[STALE_BUILD_NOTE_CAPACITY] = "";
  // The note is filled only when both targets mismatch. Otherwise it stays empty and the Update
  // failure line ends without it.
  if (update_check == PROLOGUE_MISMATCH && call_check == PROLOGUE_MISMATCH) {
    log_write("neither hook target matches game %s - offsets may be stale for your build; trying anyway", GAME_BUILD);
    snprintf(suffix, sizeof suffix, " (this companion is built for game %s; rebuild it for your game version)",
             GAME_BUILD);
  }

  // The Update hook is required: if it fails, the thread ends before CallFunction, ObjFinished or
  // the key thread.
  if (!install_hook(engine_address(engine_offset::Update), reinterpret_cast<void*>(update_detour),
                    reinterpret_cast<void**>(&orig_update), "Update")) {
    log_write("Update hook could not be installed - F6 and live markers will not work%s", suffix);
    return 0;
  }
  // A CallFunction failure is logged and start-up goes on.
  if (!install_hook(engine_address(engine_offset::CallFunction), reinterpret_cast<void*>(call_function_detour),
                    reinterpret_cast<void**>(&orig_call_function), "CallFunction")) {
    log_write("live markers unavailable (CallFunction hook not installed); F6 and the map still work");
  }
  // The result is ignored; install_hook_with has already logged every attempt.
  install_hook(engine_address(engine_offset::ObjFinished), reinterpret_cast<void*>(obj_finished_detour),
               reinterpret_cast<void**>(&orig_obj_finished), "ObjFinished");
  log_write("armed");

  // Starts only once the Update hook is in place.
  CreateThread(nullptr, 0, keybind_thread, nullptr, 0, nullptr);
  return 0;
}
