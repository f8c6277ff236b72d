// Engine control: loading the engine and the plug-in, the engine's Lua state and what its
// hookable functions present, and the game's own calls of CallFunction and ObjFinished.
#include <cstdint>
#include <cstdio>

#include "game.h"

namespace game {
HMODULE engine;
HMODULE plugin;

FARPROC engine_address(const char* name) {
  if (!engine) return nullptr;
  return GetProcAddress(engine, name);
}

namespace {
int h_load_plugin(lua_State* S) {
  plugin = LoadLibraryA(path_in_game(PLUGIN_FILE).c_str());
  if (!plugin) return luaL_error(S, "host.load_plugin: LoadLibrary failed (%lu)", GetLastError());
  return 0;
}

int h_load_engine(lua_State* S) {
  engine = LoadLibraryA(path_in_game(ENGINE_FILE).c_str());
  if (!engine) return luaL_error(S, "host.load_engine: LoadLibrary failed (%lu)", GetLastError());
  engine_loaded_watch();
  return 0;
}

// FreeLibrary of the plug-in, as a game or loader may do; returns whether it is still mapped.
int h_unload_plugin(lua_State* S) {
  if (!plugin) return luaL_error(S, "host.unload_plugin: the plug-in is not loaded");
  FreeLibrary(plugin);
  plugin = GetModuleHandleA(PLUGIN_FILE);
  lua_pushboolean(S, plugin != nullptr);
  return 1;
}

// Calls an export of the plug-in that takes no arguments, as another mod sharing its
// hook library would (MH_Initialize), and returns the status it answers.
int h_plugin_export_call(lua_State* S) {
  if (!plugin) return luaL_error(S, "host.plugin_export_call: the plug-in is not loaded");
  using status_fn = int(WINAPI*)();
  auto call = reinterpret_cast<status_fn>(GetProcAddress(plugin, luaL_checkstring(S, 1)));
  if (!call) return luaL_error(S, "host.plugin_export_call: the plug-in exports no %s", lua_tostring(S, 1));
  lua_pushinteger(S, call());
  return 1;
}

int h_engine(lua_State* S) {
  auto run = ENGINE_EXPORT(qz_run_lua);
  if (!run) return luaL_error(S, "host.engine: the engine is not loaded");
  static char result[1 << 20];
  if (run(luaL_checkstring(S, 1), result, sizeof result) != 0) {
    return luaL_error(S, "host.engine: %s", result);
  }
  lua_pushstring(S, result);
  return 1;
}

// The engine's load address as the plug-in logs it: 16 lower-case hex digits.
int h_engine_base(lua_State* S) {
  if (!engine) return luaL_error(S, "host.engine_base: the engine is not loaded");
  char text[32];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(engine)));
  lua_pushstring(S, text);
  return 1;
}

int h_lua_ready(lua_State* S) {
  auto ready = ENGINE_EXPORT(qz_set_lua_ready);
  if (!ready) return luaL_error(S, "host.lua_ready: the engine is not loaded");
  ready(lua_toboolean(S, 1));
  return 0;
}

int h_present(lua_State* S) {
  static const char* const functions[] = {"Update", "CallFunction", "ObjFinished", nullptr};
  static const char* const kinds[] = {"original", "mismatch", "jmp_rel32", "jmp_short", "jmp_indirect", "unreadable", nullptr};
  auto present = ENGINE_EXPORT(qz_present);
  if (!present) return luaL_error(S, "host.present: the engine is not loaded");
  present(luaL_checkoption(S, 1, nullptr, functions), luaL_checkoption(S, 2, nullptr, kinds));
  return 0;
}

int h_call_function(lua_State* S) {
  auto call = ENGINE_EXPORT(qz_call_function);
  if (!call) return luaL_error(S, "host.call_function: the engine is not loaded");
  if (call(luaL_checkstring(S, 1)) != 0) return luaL_error(S, "host.call_function: CallFunction answered wrongly");
  return 0;
}

int h_obj_finished(lua_State* S) {
  auto finished = ENGINE_EXPORT(qz_obj_finished);
  if (!finished) return luaL_error(S, "host.obj_finished: the engine is not loaded");
  if (finished() != 0) return luaL_error(S, "host.obj_finished: ObjFinished answered wrongly");
  return 0;
}
}  // namespace

const luaL_Reg engine_control_functions[] = {
    {"load_plugin", h_load_plugin},
    {"load_engine", h_load_engine},
    {"unload_plugin", h_unload_plugin},
    {"plugin_export_call", h_plugin_export_call},
    {"engine", h_engine},
    {"engine_base", h_engine_base},
    {"lua_ready", h_lua_ready},
    {"present", h_present},
    {"call_function", h_call_function},
    {"obj_finished", h_obj_finished},
    {nullptr, nullptr}};
}  // namespace game
