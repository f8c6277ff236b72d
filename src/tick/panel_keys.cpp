// Panel keys: the pak's panel toggle and, while the panel is open, the arrow keys.
#include "tick/panel_keys.h"

#include <windows.h>

#include "core/key_files.h"
#include "bridge/lua_bridge.h"
#include "core/log.h"

PanelKeyState panel_key_state;

namespace {
// GetAsyncKeyState's bit 15: the key is down now, as the system sees it, whichever window
// has the focus.
constexpr SHORT KEY_DOWN_NOW = static_cast<SHORT>(0x8000);
bool key_down(uint16_t vk) { return (GetAsyncKeyState(vk) & KEY_DOWN_NOW) != 0; }
}  // namespace

void poll_panel_keys(lua_State* L) {
  const bool down = key_down(panel_key);
  if (down && !panel_key_state.key_was_down) {
    panel_key_state.open = !panel_key_state.open;
    log_write("panel key (0x%02x) pressed -> %s", panel_key, panel_key_state.open ? "open" : "close");
    pak_ui_command(L, "toggle");
  }
  panel_key_state.key_was_down = down;

  // Closed: the arrows are not polled, so one held since the panel was last open
  // still counts as a press in the frame the panel opens.
  if (!panel_key_state.open) return;
  for (int i = 0; i < ARROW_KEY_COUNT; ++i) {
    const bool arrow = key_down(ARROW_KEYS[i].vk);
    if (arrow && !panel_key_state.arrows_were_down[i]) pak_ui_command(L, ARROW_KEYS[i].command);
    panel_key_state.arrows_were_down[i] = arrow;
  }
}
