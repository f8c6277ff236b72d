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
constexpr ArrowKey ARROW_KEYS[ARROW_KEY_COUNT] = {{VK_UP, "up"}, {VK_DOWN, "down"}, {VK_LEFT, "left"}, {VK_RIGHT, "right"}};

// Update thread only.
extern uint8_t panel_open;  // our own view of the pak's panel, flipped by the panel key
extern uint8_t panel_key_was_down;
extern uint8_t arrow_keys_were_down[ARROW_KEY_COUNT];  // as last polled; kept while closed

// Sends a command to the pak on each key's press edge.
void poll_panel_keys(lua_State* L);
