// The world: the points of interest and quests the engine's UI thread feeds, and the screen.
#include <cstdint>

#include "game.h"

namespace game {
namespace {
// Returns the position of the name in the list, so "none" is 0, "no_access" 1, "guard" 2 and
// "released" 3; a missing or nil argument counts as "none", and any other string raises a Lua
// error.
int hazard_arg(lua_State* S, int index) {
  static const char* const hazards[] = {"none", "no_access", "guard", "released", nullptr};
  return luaL_checkoption(S, index, "none", hazards);
}

// x and y are required numbers; a nil or missing label goes over as a null pointer, and argument 4
// defaults to 0.
int h_world_poi(lua_State* S) {
  auto add = REQUIRED_EXPORT(S, qz_world_add_poi);
  lua_pushinteger(S, add(static_cast<float>(luaL_checknumber(S, 1)), static_cast<float>(luaL_checknumber(S, 2)),
                         luaL_optstring(S, 3, nullptr), static_cast<int>(luaL_optinteger(S, 4, 0)), hazard_arg(S, 5)));
  return 1;
}

int h_world_quest(lua_State* S) {
  luaL_checktype(S, 1, LUA_TTABLE);
  // A missing field gives a null pointer; so does a value that is neither a string nor a number.
  auto text = [S](const char* field) {
    lua_getfield(S, 1, field);
    const char* value = lua_tostring(S, -1);  // stays alive: the table holds the string
    lua_pop(S, 1);
    return value;
  };
  // lua_isnumber also accepts numeric strings, so {x = "3"} gives 3; any other value takes the
  // fallback.
  auto number = [S](const char* field, lua_Number fallback) {
    lua_getfield(S, 1, field);
    const lua_Number value = lua_isnumber(S, -1) ? lua_tonumber(S, -1) : fallback;
    lua_pop(S, 1);
    return value;
  };
  // The field is pushed and checked at its stack index, so a table's hazard obeys the same option
  // rules as an argument; it is popped before the texts are read.
  lua_getfield(S, 1, "hazard");
  const int hazard = hazard_arg(S, lua_gettop(S));
  lua_pop(S, 1);
  // The order must follow qz_quest's fields, so {key = "a"} gives class 0, number 0 and position
  // (0, 0).
  const qz_quest quest{text("key"), text("objective"), text("label"), static_cast<int32_t>(number("class", 0)),
                       static_cast<uint32_t>(number("number", 0)), static_cast<float>(number("x", 0)),
                       static_cast<float>(number("y", 0)), static_cast<float>(number("step_x", 0)),
                       static_cast<float>(number("step_y", 0)), hazard};
  lua_pushinteger(S, REQUIRED_EXPORT(S, qz_world_add_quest)(&quest));
  return 1;
}

int h_world_remove_quest(lua_State* S) {
  lua_pushboolean(S, REQUIRED_EXPORT(S, qz_world_remove_quest)(luaL_checkstring(S, 1)));
  return 1;
}

int h_ui_start(lua_State* S) {
  REQUIRED_EXPORT(S, qz_ui_start)(static_cast<int>(luaL_optinteger(S, 1, 16)));
  return 0;
}

int h_ui_stop(lua_State* S) {
  REQUIRED_EXPORT(S, qz_ui_stop)();
  return 0;
}

int h_show(lua_State* S) {
  // No argument, or nil, passes a null pointer.
  REQUIRED_EXPORT(S, qz_ui_show)(luaL_optstring(S, 1, nullptr));
  return 0;
}

int h_ui_batches(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(REQUIRED_EXPORT(S, qz_ui_batches)(luaL_checkstring(S, 1))));
  return 1;
}

int h_ui_bad_answers(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(REQUIRED_EXPORT(S, qz_ui_bad_answers)()));
  return 1;
}

int h_map_open(lua_State* S) {
  lua_pushboolean(S, REQUIRED_EXPORT(S, qz_ui_map_open)() != 0);
  return 1;
}
}  // namespace

const luaL_Reg world_functions[] = {
    {"world_poi", h_world_poi},
    {"world_quest", h_world_quest},
    {"world_remove_quest", h_world_remove_quest},
    {"ui_start", h_ui_start},
    {"ui_stop", h_ui_stop},
    {"show", h_show},
    {"ui_batches", h_ui_batches},
    {"ui_bad_answers", h_ui_bad_answers},
    {"map_open", h_map_open},
    {nullptr, nullptr}};
}  // namespace game
