// Lua call bridge: every access to the engine's Lua state, under one stack discipline.
#include "bridge/lua_bridge.h"

#include <windows.h>

#include <cstring>

#include "startup/log.h"

int32_t push_log_count;

namespace {
using StkId = char*;

StkId read_field(lua_State* L, size_t offset) {
  StkId value;
  memcpy(&value, reinterpret_cast<char*>(L) + offset, sizeof value);
  return value;
}

bool readable(const void* address, size_t size) { return !IsBadReadPtr(address, size); }
}  // namespace

StackMark hold_top(lua_State* L) {
  const StkId top = read_field(L, LUA_STATE_TOP);
  const StkId stack = read_field(L, LUA_STATE_STACK);
  return StackMark{(top - stack) / static_cast<ptrdiff_t>(TVALUE_SIZE)};
}

void restore_top(lua_State* L, StackMark mark) {
  // Measured against the stack as it is now: the access may have reallocated it.
  const StkId top = read_field(L, LUA_STATE_STACK) + mark.slot * static_cast<ptrdiff_t>(TVALUE_SIZE);
  memcpy(reinterpret_cast<char*>(L) + LUA_STATE_TOP, &top, sizeof top);
}

int global_type(lua_State* L, const char* name) {
  const StackMark mark = hold_top(L);
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  const int type = lua_type(L, -1);
  restore_top(L, mark);
  return type;
}

bool call_global(lua_State* L, const char* name, const char* arg, int* status) {
  const StackMark mark = hold_top(L);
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

bool pak_in_game(lua_State* L) { return global_type(L, "minimap_ingame") != LUA_TNIL; }

void pak_ui_command(lua_State* L, const char* command) { call_global(L, "minimap_ui", command); }

void read_top_string(lua_State* L, char* buffer, size_t capacity) {
  if (capacity == 0) return;
  buffer[0] = '\0';
  const StkId slot = read_field(L, LUA_STATE_TOP) - TVALUE_SIZE;
  if (!readable(slot, sizeof(void*))) return;
  const char* object;
  memcpy(&object, slot, sizeof object);
  if (!object) return;
  const char* chars = object + TSTRING_CHARS;
  if (!readable(chars, 1) || !readable(object + TSTRING_LENGTH, sizeof(size_t))) return;
  size_t length;
  memcpy(&length, object + TSTRING_LENGTH, sizeof length);
  const size_t limit = length < capacity - 1 ? length : capacity - 1;
  size_t copied = 0;
  while (copied < limit && readable(chars + copied, 1)) {
    buffer[copied] = chars[copied];
    ++copied;
  }
  buffer[copied] = '\0';
}
