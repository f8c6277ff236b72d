// Files and processes: the game folder's files as the scenario sees them, files another
// program holds locked, more game processes in the same folder, and the process's locale.
#include <clocale>
#include <cstdio>

#include "game.h"
#include "whole_file.h"

namespace game {
std::string path_in_game(const char* name) { return std::string(game_dir) + "\\" + name; }

bool start_game_process(const std::string& arguments, PROCESS_INFORMATION* process) {
  std::string command = "\"" + path_in_game("game.exe") + "\" " + arguments;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  return CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, game_dir, &si, process);
}

namespace {
int h_dir(lua_State* S) {
  lua_pushstring(S, game_dir);
  return 1;
}

int h_read_file(lua_State* S) {
  bool found = false;
  const std::string text = whole_file::read(path_in_game(luaL_checkstring(S, 1)), &found);
  if (!found) return 0;
  lua_pushlstring(S, text.data(), text.size());
  return 1;
}

int h_write_file(lua_State* S) {
  size_t length = 0;
  const char* text = luaL_checklstring(S, 2, &length);
  FILE* f = fopen(path_in_game(luaL_checkstring(S, 1)).c_str(), "wb");
  if (!f) return luaL_error(S, "host.write_file: cannot open %s", lua_tostring(S, 1));
  fwrite(text, 1, length, f);
  fclose(f);
  return 0;
}

int h_remove_file(lua_State* S) {
  DeleteFileA(path_in_game(luaL_checkstring(S, 1)).c_str());
  return 0;
}

int h_make_dir(lua_State* S) {
  CreateDirectoryA(path_in_game(luaL_checkstring(S, 1)).c_str(), nullptr);
  return 0;
}

int h_remove_dir(lua_State* S) {
  RemoveDirectoryA(path_in_game(luaL_checkstring(S, 1)).c_str());
  return 0;
}

// Holds a file open without sharing, as another program locking it would.
int h_lock_file(lua_State* S) {
  HANDLE h = CreateFileA(path_in_game(luaL_checkstring(S, 1)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return luaL_error(S, "host.lock_file: cannot open %s", lua_tostring(S, 1));
  lua_pushlightuserdata(S, h);
  return 1;
}

int h_unlock_file(lua_State* S) {
  CloseHandle(lua_touserdata(S, 1));
  return 0;
}

// Runs another game process in this folder with the given scenario and waits; returns its exit code.
int h_run_game(lua_State* S) {
  PROCESS_INFORMATION pi{};
  if (!start_game_process(std::string("\"") + luaL_checkstring(S, 1) + "\"", &pi)) {
    return luaL_error(S, "host.run_game: CreateProcess failed (%lu)", GetLastError());
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  lua_pushinteger(S, static_cast<lua_Integer>(code));
  return 1;
}

// setlocale of the C runtime that the game shares with every module built like it, as a
// game on a German or French Windows may call it; the locale's name, or nil when refused.
int h_set_locale(lua_State* S) {
  const char* name = setlocale(LC_ALL, luaL_checkstring(S, 1));
  if (!name) return 0;
  lua_pushstring(S, name);
  return 1;
}
}  // namespace

const luaL_Reg file_process_functions[] = {
    {"dir", h_dir},
    {"read_file", h_read_file},
    {"write_file", h_write_file},
    {"remove_file", h_remove_file},
    {"make_dir", h_make_dir},
    {"remove_dir", h_remove_dir},
    {"lock_file", h_lock_file},
    {"unlock_file", h_unlock_file},
    {"run_game", h_run_game},
    {"set_locale", h_set_locale},
    {nullptr, nullptr}};
}  // namespace game
