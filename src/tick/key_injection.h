// Key injection: synthesized presses of the game's map and close keys, delivered by
// SendInput and, under Wine, also posted to the game's main window.
#pragma once
#include <windows.h>

#include <cstdint>

// A window smaller than this either way is not the game's main window.
constexpr LONG GAME_WINDOW_MIN_SIDE = 200;  // pixels; the window must exceed it

enum wine_probe : int32_t { WINE_UNKNOWN = -1, WINE_ABSENT = 0, WINE_PRESENT = 1 };

// The key injection's own state. Update thread only (the auto-open's presses).
struct InjectionState {
  wine_probe wine = WINE_UNKNOWN;  // probed at the first injection
  HWND game_window = nullptr;      // found on first need under Wine; kept, never looked for again
};
extern InjectionState injection_state;

// One key event, down or up, of a virtual-key code.
void inject_key(uint16_t vk, bool down);
// EnumWindows callback: the first visible window of this process larger than 200x200.
BOOL CALLBACK enum_game_window(HWND window, LPARAM);

// True while a window of this process is the foreground window: injected keys go to
// whatever window has the focus, so a press is made only while the game is in front.
bool game_in_front();

// The scan code injected for a key: fixed for five keys, the layout's for the rest.
uint16_t scan_code_for(uint16_t vk);
// The lParam of the posted key message.
LPARAM key_message_lparam(uint16_t scan_code, bool down);
