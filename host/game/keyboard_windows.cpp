// Keyboard and windows: the game's window handing its key messages to the engine, keys
// pressed as a keyboard does, the action map, the game's own desktop and another program's
// window in front of the game.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "desktop.h"
#include "game.h"

namespace game {
namespace {
HWND window;

// The game's desktop: the other program opens it by this name.
const std::string& game_desktop() {
  static const std::string name = desktop::own_name("qzgame");
  return name;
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
    if (auto key_message = ENGINE_EXPORT(qz_key_message)) key_message(msg, wp, lp, key_source(), message_tick());
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// A visible game window, as the real game has: keys reach this process through it.
int h_open_window(lua_State* S) {
  if (!window) {
    window = desktop::make_window("QZGameWindow", window_proc, "QZ Game", 0, 0, 800, 600);
    if (!window) return luaL_error(S, "host.open_window: CreateWindowEx failed (%d)", static_cast<int>(GetLastError()));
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

int h_key_down(lua_State* S) {
  lua_pushboolean(S, (GetAsyncKeyState(static_cast<int>(luaL_checkinteger(S, 1))) & 0x8000) != 0);
  return 1;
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
  auto lay_out = REQUIRED_EXPORT(S, qz_action_map);
  if (lay_out(bindings_text.c_str(), static_cast<int>(luaL_optinteger(S, 2, 0))) != 0) {
    return luaL_error(S, "host.action_map: the engine could not lay it out");
  }
  return 0;
}

// The key messages the game's window has handed to the engine, each as
// {down=, vk=, lparam=, source="posted"|"injected"|"hardware", tick=, frame=, action="open_map"|"close_map"|nil}.
int h_key_log(lua_State* S) {
  static char text[1 << 20];
  REQUIRED_EXPORT(S, qz_key_log)(text, sizeof text);
  lua_newtable(S);
  int n = 0;
  for (char* line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
    char kind[8] = {}, source[16] = {}, action[16] = {};
    unsigned vk = 0, lparam = 0;
    unsigned long long tick = 0;
    long long frame = 0;
    if (sscanf(line, "%7s %x %x %15s %llu %lld %15s", kind, &vk, &lparam, source, &tick, &frame, action) < 6) continue;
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
    lua_pushnumber(S, static_cast<lua_Number>(frame));
    lua_setfield(S, -2, "frame");
    if (action[0]) {
      lua_pushstring(S, action);
      lua_setfield(S, -2, "action");
    }
    lua_rawseti(S, -2, ++n);
  }
  return 1;
}

// Another program's window in front of the game, on the game's desktop: a second
// process (this game.exe in --front-window mode) opens the desktop and its window.
desktop::other_program other_program;

int h_other_window(lua_State* S) {
  if (lua_toboolean(S, 1)) {
    if (other_program.running()) return 0;
    if (!other_program.start(path_in_game("game.exe"), game_dir, game_desktop())) {
      return luaL_error(S, "host.other_window: CreateProcess failed (%lu)", other_program.error());
    }
    if (!other_program.up()) {
      return luaL_error(S, "host.other_window: the other program did not come up (%s, exit code %d)",
                        other_program.timed_out() ? "timed out" : "it ended", (int)other_program.exit_code());
    }
  } else {
    if (!other_program.running()) return 0;
    other_program.close();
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
}  // namespace

void pump_messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// A desktop of this process's own for the main thread, where the frame loop, the
// window and the plug-in's key polling all live: games played side by side (parallel
// scenarios) would otherwise press each other's keys.
void enter_own_desktop() {
  if (!desktop::enter(game_desktop())) {
    fprintf(stderr, "game: no desktop of its own (%lu); keys are shared with other games\n", GetLastError());
  }
}

// --front-window <desktop> <game pid>: another program, whose window comes to the front
// of the game's desktop and stays there until the game signals it to close (or ends).
int front_window_program(const char* desktop_name, DWORD game_pid) {
  HDESK games = OpenDesktopA(desktop_name, 0, FALSE, GENERIC_ALL);
  if (!games || !SetThreadDesktop(games)) return 3;
  HANDLE close_event = OpenEventA(SYNCHRONIZE, FALSE, desktop::other_close_event(desktop_name).c_str());
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, desktop::other_ready_event(desktop_name).c_str());
  HANDLE game = OpenProcess(SYNCHRONIZE, FALSE, game_pid);
  if (!close_event || !ready || !game) return 4;
  HWND other = desktop::make_window("AnotherProgram", DefWindowProcA, "Another program", 50, 50, 640, 480);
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

const luaL_Reg keyboard_window_functions[] = {
    {"open_window", h_open_window},
    {"key", h_key},
    {"key_down", h_key_down},
    {"action_map", h_action_map},
    {"key_log", h_key_log},
    {"other_window", h_other_window},
    {"foreground", h_foreground},
    {nullptr, nullptr}};
}  // namespace game
