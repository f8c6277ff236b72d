// Panel keys: the pak's panel toggle and, while the panel is open, the arrow keys.
#pragma once
#include <windows.h>

#include <cstdint>

#include "core/engine.h"

struct ArrowKey {
  uint16_t vk;
  const char* command;  // sent to minimap_ui
};
constexpr int ARROW_KEY_COUNT = 4;
// Polled in this order.
constexpr ArrowKey ARROW_KEYS[ARROW_KEY_COUNT] = {
    {VK_UP, "up"}, {VK_DOWN, "down"}, {VK_LEFT, "left"}, {VK_RIGHT, "right"}};

// The panel keys' own state. Update thread only: nothing else reads or writes it.
struct PanelKeyState {
  bool open = false;  // our own view of the pak's panel, flipped by the panel key
  bool key_was_down = false;
  bool arrows_were_down[ARROW_KEY_COUNT] = {};  // as last polled; kept while closed
};
extern PanelKeyState panel_key_state;

// Sends a command to the pak on each key's press edge.
void poll_panel_keys(lua_State* L);
