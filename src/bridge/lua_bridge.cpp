// Lua call bridge: every access to the engine's Lua state, under one stack discipline.
#include "bridge/lua_bridge.h"

#include <cstring>

#include "core/engine_memory.h"
#include "core/log.h"
#include "core/pak_globals.h"

int32_t push_log_count;

namespace {
using StkId = char*;

// A field of the lua_State, read like every engine object: another game build may hand
// over something else, and a read that faults would end the game.
bool read_state_field(region_cache& cache, lua_State* L, size_t offset, StkId* value) {
  return read_engine_value(cache, reinterpret_cast<const char*>(L) + offset, value);
}
}  // namespace

StackMark hold_top(lua_State* L) {
  region_cache cache;
  StkId top = nullptr, stack = nullptr;
  if (!read_state_field(cache, L, LUA_STATE_TOP, &top) || !read_state_field(cache, L, LUA_STATE_STACK, &stack))
    return StackMark{0, false};
  return StackMark{(top - stack) / static_cast<ptrdiff_t>(TVALUE_SIZE)};
}

void restore_top(lua_State* L, StackMark mark) {
  // Measured against the stack as it is now: the access may have reallocated it.
  region_cache cache;
  StkId stack = nullptr;
  if (!mark.held || !read_state_field(cache, L, LUA_STATE_STACK, &stack)) return;
  const StkId top = stack + mark.slot * static_cast<ptrdiff_t>(TVALUE_SIZE);
  memcpy(reinterpret_cast<char*>(L) + LUA_STATE_TOP, &top, sizeof top);
}

int global_type(lua_State* L, const char* name) {
  const StackMark mark = hold_top(L);
  if (!mark.held) return LUA_TNIL;
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  const int type = lua_type(L, -1);
  restore_top(L, mark);
  return type;
}

bool call_global(lua_State* L, const char* name, const char* arg, int* status) {
  const StackMark mark = hold_top(L);
  if (!mark.held) return false;
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  // Only a plain function: a table or userdata callable through its metatable is never called.
  const bool callable = lua_type(L, -1) == LUA_TFUNCTION;
  if (callable) {
    if (arg) lua_pushstring(L, arg);
    const int result = lua_pcall(L, arg ? 1 : 0, 0, 0);
    if (status) *status = result;
  }
  // Drops the global, a leftover argument or pcall's error message in one write.
  restore_top(L, mark);
  return callable;
}

void call_pak_function(lua_State* L, const char* name, const char* text, int32_t count, const char* tag) {
  int status = 0;
  if (!call_global(L, name, text, &status)) return;  // a skipped call does not use the budget
  if (push_log_count < PUSH_LOG_BUDGET) {
    log_write("pushed %d %s (pcall=%d)", count, tag, status);
    ++push_log_count;
  }
}

bool pak_in_game(lua_State* L) { return global_type(L, pak::INGAME) != LUA_TNIL; }

void pak_ui_command(lua_State* L, const char* command) { call_global(L, pak::UI, command); }

void read_top_string(lua_State* L, char* buffer, size_t capacity) {
  if (capacity == 0) return;
  buffer[0] = '\0';
  region_cache cache;  // the slot, the string header and its characters usually share a region
  StkId top = nullptr;
  if (!read_state_field(cache, L, LUA_STATE_TOP, &top)) return;
  const StkId slot = top - TVALUE_SIZE;
  const char* object;
  if (!read_engine_value(cache, slot, &object) || !object) return;
  const char* chars = object + TSTRING_CHARS;
  size_t length;
  if (!readable(cache, chars, 1) || !read_engine_value(cache, object + TSTRING_LENGTH, &length)) return;
  const size_t wanted = length < capacity - 1 ? length : capacity - 1;
  // Up to the first unreadable byte; a copy that faults anyway (freed since) gives nothing.
  size_t copied = readable_prefix(cache, chars, wanted);
  if (!copy_engine_bytes(buffer, chars, copied)) copied = 0;
  buffer[copied] = '\0';
}
