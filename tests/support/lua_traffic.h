// Counts the plug-in's calls through the four Lua entry points on their way to the engine,
// and the values the stand-in engine expects as Update's arguments 2-4.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine.h"

namespace lua_traffic {
inline void* const ARG2 = reinterpret_cast<void*>(0x2222);
inline void* const ARG3 = reinterpret_cast<void*>(0x3333);
inline void* const ARG4 = reinterpret_cast<void*>(0x4444);
constexpr uint64_t UPDATE_ANSWER = 0xA0000000;  // the engine's answer is this plus its frame number

struct Traffic {
  std::vector<std::string> lookups;  // names looked up, in order, when keep_lookups is set
  bool keep_lookups = false;
  int64_t getfield = 0, type = 0, pushstring = 0, pcall = 0;
  int64_t total() const { return getfield + type + pushstring + pcall; }
};
inline Traffic traffic;

// Starts counting afresh; whether names are kept stays as it was.
inline void reset() {
  const bool keep = traffic.keep_lookups;
  traffic = {};
  traffic.keep_lookups = keep;
}
inline lua_getfield_fn engine_getfield;
inline lua_type_fn engine_type;
inline lua_pushstring_fn engine_pushstring;
inline lua_pcall_fn engine_pcall;

inline void counted_getfield(lua_State* L, int index, const char* name) {
  ++traffic.getfield;
  if (traffic.keep_lookups) traffic.lookups.emplace_back(name);
  engine_getfield(L, index, name);
}
inline int counted_type(lua_State* L, int index) {
  ++traffic.type;
  return engine_type(L, index);
}
inline void counted_pushstring(lua_State* L, const char* text) {
  ++traffic.pushstring;
  engine_pushstring(L, text);
}
inline int counted_pcall(lua_State* L, int nargs, int nresults, int errfunc) {
  ++traffic.pcall;
  return engine_pcall(L, nargs, nresults, errfunc);
}

// After resolve_lua_functions(): the plug-in's pointers lead through the counters.
inline void count_calls() {
  engine_getfield = lua_getfield;
  engine_type = lua_type;
  engine_pushstring = lua_pushstring;
  engine_pcall = lua_pcall;
  lua_getfield = counted_getfield;
  lua_type = counted_type;
  lua_pushstring = counted_pushstring;
  lua_pcall = counted_pcall;
}
}  // namespace lua_traffic
