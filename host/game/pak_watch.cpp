// The pak watch, for the pak bench and the demo: the plug-in's calls into the pak as the
// engine recorded them (engine/pak_watch.cpp), handed to the scenario as Lua tables.
#include <cstdio>
#include <cstring>

#include "game.h"

namespace game {
namespace {
bool watch_asked;

// Turns the watch on from the moment the engine loads, or now when it has: the plug-in's
// first call into the pak comes seconds after that.
int h_watch_pak(lua_State*) {
  watch_asked = true;
  engine_loaded_watch();
  return 0;
}

int h_pak_watching(lua_State* S) {
  lua_pushboolean(S, watch_asked && engine != nullptr);
  return 1;
}

void set_string(lua_State* S, const char* field, const char* text, size_t length) {
  lua_pushlstring(S, text, length);
  lua_setfield(S, -2, field);
}

void set_number(lua_State* S, const char* field, lua_Number value) {
  lua_pushnumber(S, value);
  lua_setfield(S, -2, field);
}

// Every watched call in order: {name=, arg=, frame=, us=, status=, error=, where=}; `arg`
// is absent for a call without an argument, `error` and `where` for one that did not raise.
int h_pak_calls(lua_State* S) {
  auto count = REQUIRED_EXPORT(S, qz_pak_watch_count);
  auto get = REQUIRED_EXPORT(S, qz_pak_watch_call);
  lua_newtable(S);
  const int n = count();
  for (int i = 0; i < n; ++i) {
    qz_pak_call call{};
    if (get(i, &call) != 0) break;
    lua_newtable(S);
    set_string(S, "name", call.name, strlen(call.name));
    if (call.arg) set_string(S, "arg", call.arg, static_cast<size_t>(call.arg_length));
    set_number(S, "frame", static_cast<lua_Number>(call.frame));
    set_number(S, "us", call.micros);
    set_number(S, "status", call.status);
    if (call.error) {
      set_string(S, "error", call.error, strlen(call.error));
      set_string(S, "where", call.where, strlen(call.where));
    }
    lua_rawseti(S, -2, i + 1);
  }
  return 1;
}

// The globals the plug-in looked up while watched: {[name] = {count=, last_type=}}.
int h_pak_lookups(lua_State* S) {
  static char text[1 << 16];
  REQUIRED_EXPORT(S, qz_pak_watch_lookups)(text, sizeof text);
  lua_newtable(S);
  for (char* line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
    char name[128] = {}, type[32] = {};
    long long count = 0;
    if (sscanf(line, "%127s %lld %31s", name, &count, type) != 3) continue;
    lua_newtable(S);
    set_number(S, "count", static_cast<lua_Number>(count));
    set_string(S, "last_type", type, strlen(type));
    lua_setfield(S, -2, name);
  }
  return 1;
}

// The message of the pak's init.lua when it did not load, or nil.
int h_pak_load_error(lua_State* S) {
  const char* error = REQUIRED_EXPORT(S, qz_pak_load_error)();
  if (!error) return 0;
  lua_pushstring(S, error);
  return 1;
}
}  // namespace

void engine_loaded_watch() {
  if (!watch_asked) return;
  if (auto watch = ENGINE_EXPORT(qz_pak_watch)) watch(1);
}

const luaL_Reg pak_watch_functions[] = {
    {"watch_pak", h_watch_pak},
    {"pak_watching", h_pak_watching},
    {"pak_calls", h_pak_calls},
    {"pak_lookups", h_pak_lookups},
    {"pak_load_error", h_pak_load_error},
    {nullptr, nullptr}};
}  // namespace game
