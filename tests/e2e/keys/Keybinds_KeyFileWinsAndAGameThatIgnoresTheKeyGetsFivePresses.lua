-- The map key file says "j" while the game opens its map on "m": the search leaves the
-- map key to the file ("config", no map key line) and reads the close key from the
-- action map. The game ignores J: the map key is pressed five times, each press more
-- than 2.5 s after the one before, then the run gives up without the close key.
local e2e = require "e2e"
local keys = require "keys"
keys.play({ files = { ["daridodadir_mapkey.txt"] = "j\n" } })

e2e.eq(keys.wait_for_summary(60), "keybinds: map 0x4a (config), close 0x1b (action map)", "summary line")
e2e.eq(e2e.count_prefix("map key = "), 0, "map key lines: the file's key is not read from the action map")
e2e.eq(e2e.count("close key = 0x1b"), 1, "close key line")
e2e.frames_until_line("auto-open: gave up (map key not registering?)", 40)
host.frames(10)

e2e.eq(#keys.messages({ source = "posted", vk = 0x4a, down = true }), 5, "map-key presses posted")
local presses = keys.messages({ source = "injected", vk = 0x4a, down = true })
e2e.eq(#presses, 5, "map-key presses by SendInput")
for i = 2, 5 do
  local gap = presses[i].tick - presses[i - 1].tick
  e2e.expect(gap > 2500 - keys.LATENCY_MS, string.format("press %d came %d ms after press %d", i, gap, i - 1))
end
local last = e2e.stamp("auto-open: gave up") - presses[5].tick
e2e.expect(last > 2500 - keys.LATENCY_MS, string.format("gave up %d ms after the fifth press", last))
e2e.eq(e2e.count("auto-open: injecting map key 'J'"), 1, "injecting lines")
e2e.eq(#keys.messages({ vk = 0x1b }), 0, "close-key messages")
e2e.expect(not e2e.has_line("auto-open: feed captured, will close"), "a feed was seen")
e2e.eq(host.map_open(), false, "the game opened its map")
host.ui_stop()
