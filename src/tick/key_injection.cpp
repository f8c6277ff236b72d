// Key injection: synthesized presses of the game's map and close keys, delivered by
// SendInput and, under Wine, also posted to the game's main window.
#include "tick/key_injection.h"

// Filled in lazily by inject_key: the Wine probe runs on the first injection, and the game window
// is looked for only once Wine is known to be present.
InjectionState injection_state;

namespace {
struct fixed_scan {
  uint16_t vk;
  uint16_t scan;
};
// Keys whose scan code does not depend on the keyboard layout.
constexpr fixed_scan FIXED_SCAN_CODES[] = {
    {VK_BACK, 0x0E}, {VK_TAB, 0x0F}, {VK_RETURN, 0x1C}, {VK_ESCAPE, 0x01}, {VK_SPACE, 0x39}};
// The lParam of a key message carries the repeat count in bits 0-15, the scan code in bits 16-23,
// the previous key state in bit 30 and the transition state in bit 31.
constexpr LPARAM REPEAT_ONE = 1;
constexpr LPARAM PREVIOUS_STATE_DOWN = LPARAM{1} << 30;
constexpr LPARAM TRANSITION_UP = LPARAM{1} << 31;

// Wine's ntdll exports wine_get_version and Windows' does not. The result is stored, so inject_key
// probes only while the state is still WINE_UNKNOWN.
void probe_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (!ntdll) {
    injection_state.wine = WINE_ABSENT;
    return;
  }
  injection_state.wine = GetProcAddress(ntdll, "wine_get_version") ? WINE_PRESENT : WINE_ABSENT;
}

// Each call sends two events. The first names the virtual key. The second has KEYEVENTF_SCANCODE
// set, so wVk (zero here) is ignored and wScan is used. A press and its release are therefore seen
// both by virtual key and by scan code.
void send_input(uint16_t vk, uint16_t scan, bool down) {
  INPUT events[2] = {};
  events[0].type = INPUT_KEYBOARD;
  events[0].ki.wVk = vk;
  events[0].ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  events[1].type = INPUT_KEYBOARD;
  events[1].ki.wScan = scan;
  events[1].ki.dwFlags = KEYEVENTF_SCANCODE | (down ? 0 : KEYEVENTF_KEYUP);
  SendInput(2, events, sizeof(INPUT));
}
}  // namespace

// The fixed table is checked first. Any other key takes the current layout's scan code, which is 0
// when the layout has no mapping for it.
uint16_t scan_code_for(uint16_t vk) {
  for (const fixed_scan& key : FIXED_SCAN_CODES) {
    if (key.vk == vk) return key.scan;
  }
  return static_cast<uint16_t>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
}

// Example with scan 0x32: down gives (0x32 << 16) | 1 = 0x00320001. Up also sets bits 30 and 31,
// giving 0xC0320001.
LPARAM key_message_lparam(uint16_t scan_code, bool down) {
  LPARAM lparam = (static_cast<LPARAM>(scan_code) << 16) | REPEAT_ONE;
  if (!down) lparam |= PREVIOUS_STATE_DOWN | TRANSITION_UP;
  return lparam;
}

// Returning TRUE moves on to the next window; returning FALSE stops EnumWindows at the first
// match. A window of another process, a hidden one, or one of 200 pixels or less on either side is
// skipped, so a 200x800 window does not count.
BOOL CALLBACK enum_game_window(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  RECT rect;
  if (!GetWindowRect(window, &rect)) return TRUE;
  if (rect.right - rect.left <= GAME_WINDOW_MIN_SIDE || rect.bottom - rect.top <= GAME_WINDOW_MIN_SIDE) return TRUE;
  injection_state.game_window = window;
  return FALSE;
}

bool game_in_front() {
  HWND front = GetForegroundWindow();
  if (!front) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(front, &process);
  return process == GetCurrentProcessId();
}

// SendInput always goes first. Only under Wine is the same event also posted to the game window,
// and that window is searched for again on every press until it is found.
void inject_key(uint16_t vk, bool down) {
  const uint16_t scan = scan_code_for(vk);
  send_input(vk, scan, down);
  if (injection_state.wine == WINE_UNKNOWN) probe_wine();
  // Outside Wine SendInput alone delivers the press.
  if (injection_state.wine != WINE_PRESENT) return;
  if (!injection_state.game_window) EnumWindows(enum_game_window, 0);
  if (!injection_state.game_window) return;  // looked for again at the next press
  PostMessageA(injection_state.game_window, down ? WM_KEYDOWN : WM_KEYUP, vk, key_message_lparam(scan, down));
}
