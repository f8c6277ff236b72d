// What the stand-in game's files share: the game folder, the loaded modules, the engine's
// control exports and each file's part of the scenario's `host` table.
#pragma once
#include <windows.h>

#include <string>

extern "C" {
#include "lua.h"
#include "lauxlib.h"
}

#include "qz_host.h"

namespace game {
constexpr const char* PLUGIN_FILE = "DARIDodadir.asi";
constexpr const char* ENGINE_FILE = "QZGame.dll";

// Written once by main before the scenario starts, read by every file after.
extern char game_dir[MAX_PATH];
// The modules the scenario has loaded, in the order it chose (files of engine control).
extern HMODULE engine;
extern HMODULE plugin;

std::string path_in_game(const char* name);
void pump_messages();

// The engine's control export `name` by its address, null while the engine is not loaded.
// The engine is loaded when the scenario says, so the game looks its exports up instead of
// importing them; ENGINE_EXPORT types them as engine/qz_host.h declares them.
FARPROC engine_address(const char* name);
template <typename F>
F engine_export(const char* name) {
  return reinterpret_cast<F>(engine_address(name));
}
#define ENGINE_EXPORT(name) ::game::engine_export<decltype(&name)>(#name)

// The same, for a scenario call that cannot go on without it: a Lua error naming the export.
template <typename F>
F required_export(lua_State* S, const char* name) {
  F function = engine_export<F>(name);
  if (!function) luaL_error(S, "host: the engine is not loaded (%s)", name);
  return function;
}
#define REQUIRED_EXPORT(S, name) ::game::required_export<decltype(&name)>(S, #name)

// A game.exe in the game folder with `arguments` after its name; false when it did not start.
bool start_game_process(const std::string& arguments, PROCESS_INFORMATION* process);

// Keyboard and windows: the main thread's own desktop, and the other program's side.
void enter_own_desktop();
int front_window_program(const char* desktop_name, DWORD game_pid);

// Each file's part of the `host` table (see host/README.md), by what it does.
extern const luaL_Reg engine_control_functions[];
extern const luaL_Reg frame_functions[];
extern const luaL_Reg world_functions[];
extern const luaL_Reg objective_functions[];
extern const luaL_Reg keyboard_window_functions[];
extern const luaL_Reg file_process_functions[];
extern const luaL_Reg pak_watch_functions[];

// The engine has just loaded: the pak watch, when the scenario asked for it, starts now.
void engine_loaded_watch();
}  // namespace game
