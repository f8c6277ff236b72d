// Lua call bridge: every access to the engine's Lua state, under one stack discipline.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bridge/lua_layout.h"
#include "core/engine.h"

constexpr int32_t PUSH_LOG_BUDGET = 8;  // "pushed" lines while the plug-in is loaded, all globals together
// The "pushed" lines written so far. Update thread only (call_pak_function): nothing else
// reads or writes it.
extern int32_t push_log_count;

// The stack top of one access, held as a slot index from the stack's start: a pak
// function may make Lua reallocate the stack, and a raw pointer would then dangle.
// `held` is false when the state's stack fields cannot be read (a game build with another
// layout): the access is then not made at all, and restore_top leaves the state alone.
struct StackMark {
  ptrdiff_t slot;
  bool held = true;
};
StackMark hold_top(lua_State* L);
void restore_top(lua_State* L, StackMark mark);

// Type code of a global (hold, look up, restore); nil when the stack cannot be held.
int global_type(lua_State* L, const char* name);
// Calls a global if it is a function, with one string argument or none (`arg` null).
// Returns true when the call was made; `status` (optional) gets lua_pcall's result.
// Nothing is called when the stack cannot be held.
bool call_global(lua_State* L, const char* name, const char* arg, int* status = nullptr);

void call_pak_function(lua_State* L, const char* name, const char* text, int32_t count, const char* tag);
bool pak_in_game(lua_State* L);
void pak_ui_command(lua_State* L, const char* command);
// Copies the string on top of the stack (the caller checked its type) without a Lua call.
void read_top_string(lua_State* L, char* buffer, size_t capacity);
