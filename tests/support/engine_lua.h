// The stand-in engine's Lua state for unit tests: loads QZGame.dll from the working
// directory, points the plug-in's four Lua entry points at it, and runs chunks of Lua
// between accesses. Tests link no Lua of their own.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>

#include "bridge/lua_layout.h"
#include "core/engine.h"

namespace engine_lua {
using run_lua_fn = int (*)(const char* chunk, char* result, int capacity);
using frame_fn = int (*)();
using state_fn = lua_State* (*)();

struct Engine {
  lua_State* L = nullptr;
  run_lua_fn run_lua = nullptr;
  frame_fn frame = nullptr;  // one engine frame (its own per-frame Lua); 0 when answered correctly
};

// Loaded once per process; every unit test runs in a process of its own.
inline Engine load() {
  Engine engine;
  HMODULE module = LoadLibraryA("QZGame.dll");
  if (!module) return engine;
  engine_base = reinterpret_cast<uintptr_t>(module);
  resolve_lua_functions();
  engine.L = reinterpret_cast<state_fn>(GetProcAddress(module, "qz_lua_state"))();
  engine.run_lua = reinterpret_cast<run_lua_fn>(GetProcAddress(module, "qz_run_lua"));
  engine.frame = reinterpret_cast<frame_fn>(GetProcAddress(module, "qz_frame"));
  return engine;
}

// tostring() of the chunk's first result, or "error: <message>".
inline std::string run(const Engine& engine, const std::string& chunk) {
  char result[8192] = {};
  const int status = engine.run_lua(chunk.c_str(), result, sizeof result);
  return status == 0 ? std::string(result) : "error: " + std::string(result);
}

// Clears every global a test may have set: the pak's names and the tests' own.
inline void clear_test_globals(const Engine& engine) {
  run(engine, R"lua(
    for name in pairs(_G) do
      if type(name) == "string" and (name:sub(1, 8) == "minimap_" or name:sub(1, 5) == "test_") then
        _G[name] = nil
      end
    end)lua");
}

// The raw stack fields, read the way the bridge reads them.
inline char* raw_field(lua_State* L, size_t offset) {
  char* value;
  memcpy(&value, reinterpret_cast<char*>(L) + offset, sizeof value);
  return value;
}
inline char* raw_top(lua_State* L) { return raw_field(L, LUA_STATE_TOP); }
inline char* raw_stack(lua_State* L) { return raw_field(L, LUA_STATE_STACK); }
inline ptrdiff_t top_slot(lua_State* L) {
  return (raw_top(L) - raw_stack(L)) / static_cast<ptrdiff_t>(TVALUE_SIZE);
}
}  // namespace engine_lua
