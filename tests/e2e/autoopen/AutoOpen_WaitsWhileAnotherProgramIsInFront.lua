-- Injected keys go to the window in front. While another program's window is the
-- foreground window no key is pressed (the first press waits, and so does a repeat); as
-- soon as the game is in front again the run goes on, and the whole run is made.
local e2e = require "e2e"
local keys = require "keys"
keys.play()
host.other_window(true)
e2e.eq(host.foreground(), "other", "the window in front")

keys.wait_for_summary(60)
e2e.frames_for(3000)
e2e.eq(e2e.count_prefix("auto-open:"), 0, "auto-open lines while another program is in front")
e2e.eq(#host.key_log(), 0, "key messages while another program is in front")
e2e.eq(host.map_open(), false, "map opened")

host.other_window(false)
e2e.eq(host.foreground(), "game", "the window in front once the other program is gone")
local back = host.tick()
-- The idle run looks every 15 frames: the first of them with the game in front presses.
e2e.within_frames(15, function() return e2e.has_line("auto-open: injecting map key 'M'") end, "the first press")
e2e.expect(e2e.stamp("auto-open: injecting") >= back, "pressed before the game was in front")
e2e.frames_until_line("auto-open: done", 60)
host.frames(10)
e2e.eq(keys.action("open_map").vk, 0x4d, "key that opened the map")
e2e.eq(keys.action("close_map").vk, 0x1b, "key that closed the map")
host.ui_stop()
