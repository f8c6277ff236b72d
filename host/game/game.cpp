// The stand-in game: an ASI loader with a frame loop, driven by a scenario script.
//
//   game.exe <scenario.lua>
//
// The scenario runs in the game's own Lua state (not the engine's) and steers
// everything through the `host` table; see host/README.md. An error in the scenario
// exits with code 1 and its message on stderr; the end of it prints a line saying so.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include "qz_host.h"

namespace {
constexpr const char* PLUGIN_FILE = "DARIDodadir.asi";
char game_dir[MAX_PATH];
HMODULE engine;
HMODULE plugin;
HWND window;
double frames_per_second = 60.0;
LARGE_INTEGER clock_rate, next_frame_at;

using qz_lua_state_fn = lua_State* (*)();
using qz_run_lua_fn = int (*)(const char*, char*, int);
using qz_void_int_fn = void (*)(int);
using qz_int_fn = int (*)();
using qz_i64_fn = int64_t (*)();
using qz_present_fn = int (*)(int, int);
using qz_call_function_fn = int (*)(const char*);

template <typename T>
T engine_export(const char* name) {
  if (!engine) return nullptr;
  return reinterpret_cast<T>(GetProcAddress(engine, name));
}

std::string path_in_game(const char* name) { return std::string(game_dir) + "\\" + name; }

std::string read_whole(const std::string& path, bool* found = nullptr) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  if (found) *found = f != nullptr;
  if (!f) return text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  fclose(f);
  return text;
}

void pump_messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Holds the frame rate steady: each frame starts 1/fps after the previous one.
void wait_for_frame_slot() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (next_frame_at.QuadPart == 0) next_frame_at = now;
  const LONGLONG step = static_cast<LONGLONG>(clock_rate.QuadPart / frames_per_second);
  while (now.QuadPart < next_frame_at.QuadPart) {
    const LONGLONG ms = (next_frame_at.QuadPart - now.QuadPart) * 1000 / clock_rate.QuadPart;
    Sleep(ms > 1 ? static_cast<DWORD>(ms - 1) : 0);
    QueryPerformanceCounter(&now);
  }
  next_frame_at.QuadPart += step;
  if (now.QuadPart - next_frame_at.QuadPart > step * 4) next_frame_at = now;  // fell behind: no burst
}

int run_frame(lua_State* S) {
  auto frame = engine_export<qz_int_fn>("qz_frame");
  if (!frame) return luaL_error(S, "host.frame: the engine is not loaded");
  wait_for_frame_slot();
  pump_messages();
  if (frame() != 0) return luaL_error(S, "host.frame: Update was not answered with the engine's own result");
  return 0;
}

// ---- the `host` table -------------------------------------------------------

int h_load_plugin(lua_State* S) {
  plugin = LoadLibraryA(path_in_game(PLUGIN_FILE).c_str());
  if (!plugin) return luaL_error(S, "host.load_plugin: LoadLibrary failed (%lu)", GetLastError());
  return 0;
}

int h_load_engine(lua_State* S) {
  engine = LoadLibraryA(path_in_game("QZGame.dll").c_str());
  if (!engine) return luaL_error(S, "host.load_engine: LoadLibrary failed (%lu)", GetLastError());
  return 0;
}

// FreeLibrary of the plug-in, as a game or loader may do; returns whether it is still mapped.
int h_unload_plugin(lua_State* S) {
  if (!plugin) return luaL_error(S, "host.unload_plugin: the plug-in is not loaded");
  FreeLibrary(plugin);
  plugin = GetModuleHandleA(PLUGIN_FILE);
  lua_pushboolean(S, plugin != nullptr);
  return 1;
}

// Calls an export of the plug-in that takes no arguments, as another mod sharing its
// hook library would (MH_Initialize), and returns the status it answers.
int h_plugin_export_call(lua_State* S) {
  if (!plugin) return luaL_error(S, "host.plugin_export_call: the plug-in is not loaded");
  using status_fn = int(WINAPI*)();
  auto call = reinterpret_cast<status_fn>(GetProcAddress(plugin, luaL_checkstring(S, 1)));
  if (!call) return luaL_error(S, "host.plugin_export_call: the plug-in exports no %s", lua_tostring(S, 1));
  lua_pushinteger(S, call());
  return 1;
}

int h_frame(lua_State* S) { return run_frame(S); }

int h_frames(lua_State* S) {
  const lua_Integer n = luaL_checkinteger(S, 1);
  for (lua_Integer i = 0; i < n; ++i) run_frame(S);
  return 0;
}

int h_frame_number(lua_State* S) {
  auto number = engine_export<qz_i64_fn>("qz_frame_number");
  lua_pushnumber(S, number ? static_cast<lua_Number>(number()) : 0);
  return 1;
}

int h_fps(lua_State* S) {
  frames_per_second = luaL_checknumber(S, 1);
  next_frame_at.QuadPart = 0;
  return 0;
}

int h_engine(lua_State* S) {
  auto run = engine_export<qz_run_lua_fn>("qz_run_lua");
  if (!run) return luaL_error(S, "host.engine: the engine is not loaded");
  static char result[1 << 20];
  if (run(luaL_checkstring(S, 1), result, sizeof result) != 0) {
    return luaL_error(S, "host.engine: %s", result);
  }
  lua_pushstring(S, result);
  return 1;
}

// The engine's load address as the plug-in logs it: 16 lower-case hex digits.
int h_engine_base(lua_State* S) {
  if (!engine) return luaL_error(S, "host.engine_base: the engine is not loaded");
  char text[32];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(engine)));
  lua_pushstring(S, text);
  return 1;
}

int h_lua_ready(lua_State* S) {
  auto ready = engine_export<qz_void_int_fn>("qz_set_lua_ready");
  if (!ready) return luaL_error(S, "host.lua_ready: the engine is not loaded");
  ready(lua_toboolean(S, 1));
  return 0;
}

int h_present(lua_State* S) {
  static const char* const functions[] = {"Update", "CallFunction", "ObjFinished", nullptr};
  static const char* const kinds[] = {"original", "mismatch", "jmp_rel32", "jmp_short", "jmp_indirect", "unreadable", nullptr};
  auto present = engine_export<qz_present_fn>("qz_present");
  if (!present) return luaL_error(S, "host.present: the engine is not loaded");
  present(luaL_checkoption(S, 1, nullptr, functions), luaL_checkoption(S, 2, nullptr, kinds));
  return 0;
}

int h_call_function(lua_State* S) {
  auto call = engine_export<qz_call_function_fn>("qz_call_function");
  if (!call) return luaL_error(S, "host.call_function: the engine is not loaded");
  if (call(luaL_checkstring(S, 1)) != 0) return luaL_error(S, "host.call_function: CallFunction answered wrongly");
  return 0;
}

// The world the engine's UI thread feeds (see host/README.md).
template <typename T>
T world_export(lua_State* S, const char* name) {
  T function = engine_export<T>(name);
  if (!function) luaL_error(S, "host: the engine is not loaded (%s)", name);
  return function;
}

int hazard_arg(lua_State* S, int index) {
  static const char* const hazards[] = {"none", "no_access", "guard", "released", nullptr};
  return luaL_checkoption(S, index, "none", hazards);
}

int h_world_poi(lua_State* S) {
  auto add = world_export<int (*)(float, float, const char*, int, int)>(S, "qz_world_add_poi");
  lua_pushinteger(S, add(static_cast<float>(luaL_checknumber(S, 1)), static_cast<float>(luaL_checknumber(S, 2)),
                         luaL_optstring(S, 3, nullptr), static_cast<int>(luaL_optinteger(S, 4, 0)), hazard_arg(S, 5)));
  return 1;
}

int h_world_quest(lua_State* S) {
  luaL_checktype(S, 1, LUA_TTABLE);
  auto text = [S](const char* field) {
    lua_getfield(S, 1, field);
    const char* value = lua_tostring(S, -1);  // stays alive: the table holds the string
    lua_pop(S, 1);
    return value;
  };
  auto number = [S](const char* field, lua_Number fallback) {
    lua_getfield(S, 1, field);
    const lua_Number value = lua_isnumber(S, -1) ? lua_tonumber(S, -1) : fallback;
    lua_pop(S, 1);
    return value;
  };
  lua_getfield(S, 1, "hazard");
  const int hazard = hazard_arg(S, lua_gettop(S));
  lua_pop(S, 1);
  const qz_quest quest{text("key"), text("objective"), text("label"), static_cast<int32_t>(number("class", 0)),
                       static_cast<uint32_t>(number("number", 0)), static_cast<float>(number("x", 0)),
                       static_cast<float>(number("y", 0)), static_cast<float>(number("step_x", 0)),
                       static_cast<float>(number("step_y", 0)), hazard};
  lua_pushinteger(S, world_export<int (*)(const qz_quest*)>(S, "qz_world_add_quest")(&quest));
  return 1;
}

int h_world_remove_quest(lua_State* S) {
  lua_pushboolean(S, world_export<int (*)(const char*)>(S, "qz_world_remove_quest")(luaL_checkstring(S, 1)));
  return 1;
}

int h_ui_start(lua_State* S) {
  world_export<void (*)(int)>(S, "qz_ui_start")(static_cast<int>(luaL_optinteger(S, 1, 16)));
  return 0;
}

int h_ui_stop(lua_State* S) {
  world_export<void (*)()>(S, "qz_ui_stop")();
  return 0;
}

int h_show(lua_State* S) {
  world_export<void (*)(const char*)>(S, "qz_ui_show")(luaL_optstring(S, 1, nullptr));
  return 0;
}

int h_ui_batches(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(world_export<int64_t (*)(const char*)>(S, "qz_ui_batches")(luaL_checkstring(S, 1))));
  return 1;
}

int h_ui_bad_answers(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(world_export<int64_t (*)()>(S, "qz_ui_bad_answers")()));
  return 1;
}

int h_obj_finished(lua_State* S) {
  auto finished = engine_export<qz_int_fn>("qz_obj_finished");
  if (!finished) return luaL_error(S, "host.obj_finished: the engine is not loaded");
  if (finished() != 0) return luaL_error(S, "host.obj_finished: ObjFinished answered wrongly");
  return 0;
}

// host.finish_objective(quest, objective, record): the engine finishes an objective on a
// thread of its own; nil texts are null pointers, `record` "whole" (default), "null",
// "no_access", "guard" or "released".
int h_finish_objective(lua_State* S) {
  static const char* const kinds[] = {"whole", "null", "no_access", "guard", "released", nullptr};
  auto finish = world_export<int (*)(const char*, const char*, int)>(S, "qz_finish_objective");
  if (finish(luaL_optstring(S, 1, nullptr), luaL_optstring(S, 2, nullptr), luaL_checkoption(S, 3, "whole", kinds)) != 0)
    return luaL_error(S, "host.finish_objective: ObjFinished answered wrongly");
  return 0;
}

int h_objectives_start(lua_State* S) {
  world_export<void (*)(int)>(S, "qz_objectives_start")(static_cast<int>(luaL_optinteger(S, 1, 0)));
  return 0;
}

int h_objectives_stop(lua_State* S) {
  world_export<void (*)()>(S, "qz_objectives_stop")();
  return 0;
}

int h_objectives_reported(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(world_export<int64_t (*)()>(S, "qz_objectives_reported")()));
  return 1;
}

int h_objective_bad_answers(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(world_export<int64_t (*)()>(S, "qz_objective_bad_answers")()));
  return 1;
}

int h_sleep(lua_State* S) {
  Sleep(static_cast<DWORD>(luaL_checkinteger(S, 1)));
  return 0;
}

int h_tick(lua_State* S) {
  lua_pushnumber(S, static_cast<lua_Number>(GetTickCount64()));
  return 1;
}

int h_dir(lua_State* S) {
  lua_pushstring(S, game_dir);
  return 1;
}

int h_read_file(lua_State* S) {
  bool found = false;
  const std::string text = read_whole(path_in_game(luaL_checkstring(S, 1)), &found);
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

// Runs another game process in this folder with the given scenario and waits; returns its exit code.
int h_run_game(lua_State* S) {
  std::string command = "\"" + path_in_game("game.exe") + "\" \"" + luaL_checkstring(S, 1) + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, game_dir, &si, &pi)) {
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

// Where a key message came from: posted to the window, injected by SendInput, or typed.
int key_source() {
  INPUT_MESSAGE_SOURCE source{};
  if (!GetCurrentInputMessageSource(&source) || source.deviceType == IMDT_UNAVAILABLE) return 0;
  return source.originId == IMO_INJECTED ? 1 : 2;
}

// The tick of the message being handled, widened to GetTickCount64's clock.
uint64_t message_tick() {
  const uint64_t now = GetTickCount64();
  return now - static_cast<DWORD>(static_cast<DWORD>(now) - static_cast<DWORD>(GetMessageTime()));
}

// The game hands its keyboard to the engine, which acts on its action map's bindings.
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) {
    using key_message_fn = void (*)(unsigned, uint64_t, int64_t, int, uint64_t);
    if (auto key_message = engine_export<key_message_fn>("qz_key_message")) {
      key_message(msg, wp, lp, key_source(), message_tick());
    }
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// A visible game window, as the real game has: keys reach this process through it.
int h_open_window(lua_State* S) {
  if (!window) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QZGameWindow";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "QZ Game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                             nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return luaL_error(S, "host.open_window: CreateWindowEx failed (%lu)", GetLastError());
    SetForegroundWindow(window);
    pump_messages();
  }
  return 0;
}

// Presses (true) or releases (false) a key through the system's keyboard input.
int h_key(lua_State* S) {
  const WORD vk = static_cast<WORD>(luaL_checkinteger(S, 1));
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = lua_toboolean(S, 2) ? 0 : KEYEVENTF_KEYUP;
  if (SendInput(1, &input, sizeof input) != 1) return luaL_error(S, "host.key: SendInput failed (%lu)", GetLastError());
  pump_messages();
  return 0;
}

// The engine's action map: host.action_map{{"open_apse_map_keyboard", "_no_key_", "m"},
// {"close", "escape"}}, in address order; nil for none; `heap_mib` MiB of heap below it.
int h_action_map(lua_State* S) {
  std::string bindings_text;
  if (!lua_isnil(S, 1)) {
    luaL_checktype(S, 1, LUA_TTABLE);
    for (int i = 1; i <= static_cast<int>(lua_objlen(S, 1)); ++i) {
      lua_rawgeti(S, 1, i);
      luaL_checktype(S, -1, LUA_TTABLE);
      if (!bindings_text.empty()) bindings_text += ";";
      for (int k = 1; k <= static_cast<int>(lua_objlen(S, -1)); ++k) {
        lua_rawgeti(S, -1, k);
        bindings_text += lua_tostring(S, -1);
        bindings_text += k == 1 ? "=" : ",";
        lua_pop(S, 1);
      }
      if (bindings_text.back() == ',') bindings_text.pop_back();
      lua_pop(S, 1);
    }
  }
  auto lay_out = world_export<int (*)(const char*, int)>(S, "qz_action_map");
  if (lay_out(bindings_text.c_str(), static_cast<int>(luaL_optinteger(S, 2, 0))) != 0) {
    return luaL_error(S, "host.action_map: the engine could not lay it out");
  }
  return 0;
}

// The key messages the game's window has handed to the engine, each as
// {down=, vk=, lparam=, source="posted"|"injected"|"hardware", tick=, action="open_map"|"close_map"|nil}.
int h_key_log(lua_State* S) {
  static char text[1 << 20];
  world_export<int (*)(char*, int)>(S, "qz_key_log")(text, sizeof text);
  lua_newtable(S);
  int n = 0;
  for (char* line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
    char kind[8] = {}, source[16] = {}, action[16] = {};
    unsigned vk = 0, lparam = 0;
    unsigned long long tick = 0;
    if (sscanf(line, "%7s %x %x %15s %llu %15s", kind, &vk, &lparam, source, &tick, action) < 5) continue;
    lua_newtable(S);
    lua_pushboolean(S, strcmp(kind, "down") == 0);
    lua_setfield(S, -2, "down");
    lua_pushinteger(S, vk);
    lua_setfield(S, -2, "vk");
    lua_pushnumber(S, lparam);
    lua_setfield(S, -2, "lparam");
    lua_pushstring(S, source);
    lua_setfield(S, -2, "source");
    lua_pushnumber(S, static_cast<lua_Number>(tick));
    lua_setfield(S, -2, "tick");
    if (action[0]) {
      lua_pushstring(S, action);
      lua_setfield(S, -2, "action");
    }
    lua_rawseti(S, -2, ++n);
  }
  return 1;
}

int h_map_open(lua_State* S) {
  lua_pushboolean(S, world_export<int (*)()>(S, "qz_ui_map_open")() != 0);
  return 1;
}

// Another program's window in front of the game, on the game's desktop: a second
// process (this game.exe in --front-window mode) opens the desktop and its window.
PROCESS_INFORMATION other_program{};
HANDLE other_close_event;

int h_other_window(lua_State* S) {
  char desktop[64], close_name[96], ready_name[96];
  snprintf(desktop, sizeof desktop, "qzgame-%lu", GetCurrentProcessId());
  snprintf(close_name, sizeof close_name, "%s-other-close", desktop);
  snprintf(ready_name, sizeof ready_name, "%s-other-ready", desktop);
  if (lua_toboolean(S, 1)) {
    if (other_program.hProcess) return 0;
    other_close_event = CreateEventA(nullptr, TRUE, FALSE, close_name);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ready_name);
    std::string command = "\"" + path_in_game("game.exe") + "\" --front-window " + desktop + " " +
                          std::to_string(GetCurrentProcessId());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, game_dir, &si, &other_program)) {
      return luaL_error(S, "host.other_window: CreateProcess failed (%lu)", GetLastError());
    }
    HANDLE waits[2] = {ready, other_program.hProcess};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 20000);
    CloseHandle(ready);
    if (woke != WAIT_OBJECT_0) return luaL_error(S, "host.other_window: the other program did not come up");
  } else {
    if (!other_program.hProcess) return 0;
    SetEvent(other_close_event);
    WaitForSingleObject(other_program.hProcess, 20000);
    CloseHandle(other_program.hProcess);
    CloseHandle(other_program.hThread);
    CloseHandle(other_close_event);
    other_program = PROCESS_INFORMATION{};
    pump_messages();
  }
  return 0;
}

// "game" when a window of this process is the foreground window, "other" when another
// process's is, nil when none is.
int h_foreground(lua_State* S) {
  HWND front = GetForegroundWindow();
  if (!front) return 0;
  DWORD process = 0;
  GetWindowThreadProcessId(front, &process);
  lua_pushstring(S, process == GetCurrentProcessId() ? "game" : "other");
  return 1;
}

int h_key_down(lua_State* S) {
  lua_pushboolean(S, (GetAsyncKeyState(static_cast<int>(luaL_checkinteger(S, 1))) & 0x8000) != 0);
  return 1;
}

const luaL_Reg host_functions[] = {
    {"load_plugin", h_load_plugin},
    {"load_engine", h_load_engine},
    {"unload_plugin", h_unload_plugin},
    {"plugin_export_call", h_plugin_export_call},
    {"frame", h_frame},
    {"frames", h_frames},
    {"frame_number", h_frame_number},
    {"fps", h_fps},
    {"engine", h_engine},
    {"engine_base", h_engine_base},
    {"lua_ready", h_lua_ready},
    {"present", h_present},
    {"call_function", h_call_function},
    {"obj_finished", h_obj_finished},
    {"finish_objective", h_finish_objective},
    {"objectives_start", h_objectives_start},
    {"objectives_stop", h_objectives_stop},
    {"objectives_reported", h_objectives_reported},
    {"objective_bad_answers", h_objective_bad_answers},
    {"world_poi", h_world_poi},
    {"world_quest", h_world_quest},
    {"world_remove_quest", h_world_remove_quest},
    {"ui_start", h_ui_start},
    {"ui_stop", h_ui_stop},
    {"show", h_show},
    {"ui_batches", h_ui_batches},
    {"ui_bad_answers", h_ui_bad_answers},
    {"sleep", h_sleep},
    {"tick", h_tick},
    {"dir", h_dir},
    {"read_file", h_read_file},
    {"write_file", h_write_file},
    {"remove_file", h_remove_file},
    {"make_dir", h_make_dir},
    {"remove_dir", h_remove_dir},
    {"run_game", h_run_game},
    {"lock_file", h_lock_file},
    {"unlock_file", h_unlock_file},
    {"open_window", h_open_window},
    {"key", h_key},
    {"key_down", h_key_down},
    {"action_map", h_action_map},
    {"key_log", h_key_log},
    {"map_open", h_map_open},
    {"other_window", h_other_window},
    {"foreground", h_foreground},
    {nullptr, nullptr}};

int traceback(lua_State* S) {
  lua_getglobal(S, "debug");
  lua_getfield(S, -1, "traceback");
  lua_pushvalue(S, 1);
  lua_pushinteger(S, 2);
  lua_call(S, 2, 1);
  return 1;
}

// A desktop of this process's own for the main thread, where the frame loop, the
// window and the plug-in's key polling all live. The keyboard state that SendInput
// changes and GetAsyncKeyState reads belongs to a desktop: games played side by side
// (parallel scenarios) would otherwise press each other's keys.
void enter_own_desktop() {
  char name[64];
  snprintf(name, sizeof name, "qzgame-%lu", GetCurrentProcessId());
  HDESK desktop = CreateDesktopA(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (!desktop || !SetThreadDesktop(desktop)) {
    fprintf(stderr, "game: no desktop of its own (%lu); keys are shared with other games\n", GetLastError());
  }
}
}  // namespace

// --front-window <desktop> <game pid>: another program, whose window comes to the front
// of the game's desktop and stays there until the game signals it to close (or ends).
int front_window_program(const char* desktop_name, DWORD game_pid) {
  HDESK desktop = OpenDesktopA(desktop_name, 0, FALSE, GENERIC_ALL);
  if (!desktop || !SetThreadDesktop(desktop)) return 3;
  char close_name[96], ready_name[96];
  snprintf(close_name, sizeof close_name, "%s-other-close", desktop_name);
  snprintf(ready_name, sizeof ready_name, "%s-other-ready", desktop_name);
  HANDLE close_event = OpenEventA(SYNCHRONIZE, FALSE, close_name);
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready_name);
  HANDLE game = OpenProcess(SYNCHRONIZE, FALSE, game_pid);
  if (!close_event || !ready || !game) return 4;
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "AnotherProgram";
  RegisterClassA(&wc);
  HWND other = CreateWindowExA(0, wc.lpszClassName, "Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 640,
                               480, nullptr, nullptr, wc.hInstance, nullptr);
  if (!other) return 5;
  SetForegroundWindow(other);
  pump_messages();
  SetEvent(ready);
  HANDLE waits[2] = {close_event, game};
  while (MsgWaitForMultipleObjects(2, waits, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 2) pump_messages();
  DestroyWindow(other);
  pump_messages();
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--front-window") == 0) {
    return front_window_program(argv[2], static_cast<DWORD>(strtoul(argv[3], nullptr, 10)));
  }
  enter_own_desktop();
  GetModuleFileNameA(nullptr, game_dir, MAX_PATH);
  if (char* slash = strrchr(game_dir, '\\')) *slash = '\0';
  QueryPerformanceFrequency(&clock_rate);
  if (argc < 2) {
    fprintf(stderr, "usage: game.exe <scenario.lua>\n");
    return 2;
  }
  lua_State* S = luaL_newstate();
  luaL_openlibs(S);
  luaL_register(S, "host", host_functions);
  lua_pop(S, 1);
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
