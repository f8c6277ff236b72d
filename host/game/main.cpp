// The stand-in game: an ASI loader with a frame loop, driven by a scenario script.
//
//   game.exe <scenario.lua>
//
// The scenario runs in the game's own Lua state (not the engine's) and steers
// everything through the `host` table, which each file of this folder fills with its
// part; see host/README.md. An error in the scenario exits with code 1 and its message
// on stderr; the end of it prints a line saying so.
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "lualib.h"
}

#include "game.h"

namespace game {
char game_dir[MAX_PATH];
}

namespace {
// The `host` table, as linit.c lists Lua's libraries: one part per file, by what it does.
const luaL_Reg* const host_parts[] = {game::engine_control_functions, game::frame_functions,
                                      game::world_functions,          game::objective_functions,
                                      game::keyboard_window_functions, game::file_process_functions,
                                      game::pak_watch_functions};

int traceback(lua_State* S) {
  lua_getglobal(S, "debug");
  lua_getfield(S, -1, "traceback");
  lua_pushvalue(S, 1);
  lua_pushinteger(S, 2);
  lua_call(S, 2, 1);
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace game;
  if (argc == 4 && strcmp(argv[1], "--front-window") == 0) {
    return front_window_program(argv[2], static_cast<DWORD>(strtoul(argv[3], nullptr, 10)));
  }
  enter_own_desktop();
  GetModuleFileNameA(nullptr, game_dir, MAX_PATH);
  if (char* slash = strrchr(game_dir, '\\')) *slash = '\0';
  if (argc < 2) {
    fprintf(stderr, "usage: game.exe <scenario.lua>\n");
    return 2;
  }
  lua_State* S = luaL_newstate();
  luaL_openlibs(S);
  for (const luaL_Reg* part : host_parts) {
    luaL_register(S, "host", part);  // the same table each time: package.loaded.host
    lua_pop(S, 1);
  }
  // Scenario helpers sit beside the game.
  luaL_dostring(S, (std::string("package.path = [[") + game_dir + "\\?.lua;]] .. package.path").c_str());
  lua_pushcfunction(S, traceback);
  if (luaL_loadfile(S, argv[1]) != 0 || lua_pcall(S, 0, 0, 1) != 0) {
    fprintf(stderr, "scenario failed: %s\n", lua_tostring(S, -1));
    fflush(stderr);
    ExitProcess(1);  // ends the plug-in's threads too, and sends it the detach it must ignore
  }
  // The test runner passes a scenario on this line alone: under Wine a fault that
  // overflows the stack while it is dispatched can end the process with code 0.
  printf("=== %s played to its end ===\n", argv[1]);
  fflush(stdout);
  ExitProcess(0);
}
