-- minimap_autoopen nil: the run ends at once, with no key pressed and no line, until the
-- next save load; false counts as set, so after a load with it false the run is made.
local e2e = require "e2e"
local keys = require "keys"
host.open_window()
e2e.start()
host.engine("minimap_autoopen = nil")
keys.wait_for_summary(60)
e2e.frames_for(3000)
e2e.eq(e2e.count_prefix("auto-open:"), 0, "auto-open lines with minimap_autoopen nil")
e2e.eq(#host.key_log(), 0, "key messages the game got")

host.engine("minimap_autoopen = false; minimap_freshload = true")
-- The load resets the run; the next idle look, at most 15 frames on, presses.
e2e.within_frames(16, function() return e2e.has_line("auto-open: injecting map key 'M'") end, "the press after the load")
host.frames(5)
e2e.eq(#keys.messages({ source = "injected", vk = 0x4d, down = true }), 1, "map-key presses")
