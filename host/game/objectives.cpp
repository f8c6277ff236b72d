// Finished objectives: the engine's ObjFinished calls from threads of its own.
#include <cstdint>

#include "game.h"

namespace game {
namespace {
// host.finish_objective(quest, objective, record): the engine finishes an objective on a
// thread of its own; nil texts are null pointers, `record` "whole" (default), "null",
// "no_access", "guard" or "released".
int h_finish_objective(lua_State* S) {
  static const char* const kinds[] = {"whole", "null", "no_access", "guard", "released", nullptr};
  auto finish = REQUIRED_EXPORT(S, qz_finish_objective);
  if (finish(luaL_optstring(S, 1, nullptr), luaL_optstring(S, 2, nullptr), luaL_checkoption(S, 3, "whole", kinds)) != 0)
    return luaL_error(S, "host.finish_objective: ObjFinished answered wrongly");
  return 0;
}

int h_objectives_start(lua_State* S) {
  REQUIRED_EXPORT(S, qz_objectives_start)(static_cast<int>(luaL_optinteger(S, 1, 0)));
  return 0;
}

int h_objectives_stop(lua_State* S) {
  REQUIRED_EXPORT(S, qz_objectives_stop)();
  return 0;
}

int h_objectives_reported(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(REQUIRED_EXPORT(S, qz_objectives_reported)()));
  return 1;
}

int h_objective_bad_answers(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(REQUIRED_EXPORT(S, qz_objective_bad_answers)()));
  return 1;
}
}  // namespace

const luaL_Reg objective_functions[] = {
    {"finish_objective", h_finish_objective},
    {"objectives_start", h_objectives_start},
    {"objectives_stop", h_objectives_stop},
    {"objectives_reported", h_objectives_reported},
    {"objective_bad_answers", h_objective_bad_answers},
    {nullptr, nullptr}};
}  // namespace game
