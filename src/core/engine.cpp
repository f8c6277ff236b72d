// The engine module's fixed interface: where the start-up thread points the Lua calls and trampolines.
#include "core/engine.h"

uintptr_t engine_base;
lua_getfield_fn lua_getfield;
lua_type_fn lua_type;
lua_pushstring_fn lua_pushstring;
lua_pcall_fn lua_pcall;

update_fn orig_update;
call_function_fn orig_call_function;
obj_finished_fn orig_obj_finished;

void resolve_lua_functions() {
  lua_getfield = reinterpret_cast<lua_getfield_fn>(engine_address(engine_offset::lua_getfield));
  lua_type = reinterpret_cast<lua_type_fn>(engine_address(engine_offset::lua_type));
  lua_pushstring = reinterpret_cast<lua_pushstring_fn>(engine_address(engine_offset::lua_pushstring));
  lua_pcall = reinterpret_cast<lua_pcall_fn>(engine_address(engine_offset::lua_pcall));
}
