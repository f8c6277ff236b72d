-- Bindings the table has no key for are skipped: function keys, modifiers, mouse buttons,
-- "_keybinds_ref_", the empty name; only the first eight bindings count, so a usable ninth
-- does not; "close_window" is not "close". A later action object of the same name then
-- settles each key, and the auto-open uses them: J opens the map, Backspace (scan code
-- 0x0E) closes it.
local e2e = require "e2e"
local keys = require "keys"
keys.play({ bindings = {
  { "open_apse_map_keyboard", "f5", "lshift", "mouse1" },
  { "close_window", "q" },
  { "close", "_keybinds_ref_", "", "f1", "f2", "f3", "f4", "f6", "f7", "x", "z" },
  { "open_apse_map_keyboard", "j" },
  { "close", "backspace" },
} })

e2e.eq(keys.wait_for_summary(60), "keybinds: map 0x4a (action map), close 0x08 (action map)", "summary line")
e2e.eq(e2e.count_prefix("map key = "), 1, "map key lines")
e2e.eq(e2e.count("map key = 0x4a"), 1, "map key line")
e2e.eq(e2e.count_prefix("close key = "), 1, "close key lines")
e2e.eq(e2e.count("close key = 0x08"), 1, "close key line")
e2e.frames_until_line("auto-open: done", 30)
host.frames(10)
e2e.eq(keys.action("open_map").vk, 0x4a, "key that opened the map")
e2e.eq(keys.action("close_map").vk, 0x08, "key that closed the map")
local posted = keys.messages({ source = "posted", vk = 0x08, down = true })
e2e.eq(#posted, 1, "posted Backspace presses")
e2e.eq(posted[1].lparam, 0x0E * 65536 + 1, "Backspace's lParam")
host.ui_stop()
