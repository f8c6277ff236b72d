-- The player has bound the map to "k" (after a "_no_key_" slot): the search reads 0x4b
-- from the action map, says so, and the auto-open presses K, which opens the game's map.
local e2e = require "e2e"
local keys = require "keys"
keys.play({ bindings = {
  { "move_forward", "w" },
  { "open_apse_map_keyboard", "_no_key_", "k" },
  { "jump", "space" },
  { "close", "escape" },
} })

e2e.eq(keys.wait_for_summary(60), "keybinds: map 0x4b (action map), close 0x1b (action map)", "summary line")
e2e.eq(e2e.count("map key = 0x4b"), 1, "map key line")
e2e.eq(e2e.count("close key = 0x1b"), 1, "close key line")
e2e.frames_until_line("auto-open: done", 30)
host.frames(10)
e2e.expect(e2e.has_line("auto-open: injecting map key 'K'"), "the rebound key was not the one injected")
e2e.eq(#keys.messages({ source = "injected", vk = 0x4d }), 0, "M presses")
local opened = keys.action("open_map")
e2e.expect(opened and opened.vk == 0x4b, "the map was not opened by K")
e2e.expect(keys.action("close_map"), "the map was not closed")
host.ui_stop()
