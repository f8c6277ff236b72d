-- The map key file says "j" while the game opens its map on "m": the search leaves the
-- map key to the file ("config", no map key line) and reads the close key from the
-- action map. The game ignores J: the map key is pressed exactly five times, each press
-- more than 2.5 s after the one before by the plug-in's clock, then the run gives up
-- without the close key. (Each press is timed by the frame that made it, not by when the
-- game's window got it, which a busy machine delays.)
local e2e = require "e2e"
local keys = require "keys"
keys.play({ files = { ["daridodadir_mapkey.txt"] = "j\n" } })

e2e.eq(keys.wait_for_summary(60), "keybinds: map 0x4a (config), close 0x1b (action map)", "summary line")
e2e.eq(e2e.count_prefix("map key = "), 0, "map key lines: the file's key is not read from the action map")
e2e.eq(e2e.count("close key = 0x1b"), 1, "close key line")
e2e.frames_until_line("auto-open: gave up (map key not registering?)", 60, e2e.timed_frame)
e2e.timed_frames(10)

local posted = keys.messages({ source = "posted", vk = 0x4a, down = true })
e2e.eq(#posted, 5, "map-key presses posted")
e2e.eq(#keys.messages({ source = "injected", vk = 0x4a, down = true }), 5, "map-key presses by SendInput")
-- Press i's clock read lies in its frame; if the plug-in waited more than 2500 ms after
-- press i - 1, the end of press i's frame is more than 2500 ms after the start of press
-- i - 1's. An idle run's 15-frame repeat, or any wait shorter than 2.5 s by more than a
-- frame's length, fails this.
for i = 2, 5 do
  local span = e2e.span(posted[i - 1].frame, posted[i].frame)
  e2e.expect(span > 2500, string.format("press %d (frame %d) at most %d ms after press %d (frame %d)",
    i, posted[i].frame, span, i - 1, posted[i - 1].frame))
end
local gave_up = e2e.frame_of_line("auto-open: gave up (map key not registering?)")
local last = e2e.span(posted[5].frame, gave_up)
e2e.expect(last > 2500, string.format("gave up (frame %d) at most %d ms after the fifth press", gave_up, last))
e2e.eq(e2e.count("auto-open: injecting map key 'J'"), 1, "injecting lines")
e2e.eq(#keys.messages({ vk = 0x1b }), 0, "close-key messages")
e2e.expect(not e2e.has_line("auto-open: feed captured, will close"), "a feed was seen")
e2e.eq(host.map_open(), false, "the game opened its map")
host.ui_stop()
