-- The close key is due while another program's window is in front, so it waits. If the
-- player has left the map meanwhile (the engine shows the world and feeds the compass
-- again), the run ends without it: a late Escape would land on the world and open the
-- game's menu. If the map is still open, the close key goes as soon as the game is back
-- in front and closes it.
local e2e = require "e2e"
local keys = require "keys"
keys.play()

-- The other program comes to the front right after the feed, before another frame runs,
-- and stays there across the close time; the player meanwhile leaves the map.
e2e.frames_until_line("auto-open: feed captured, will close", 60)
e2e.eq(host.map_open(), true, "map opened by the injected key")
host.other_window(true)
e2e.eq(host.foreground(), "other", "the window in front")
host.show(nil)
e2e.frames_until_line("auto-open: done", 60)
host.other_window(false)
e2e.eq(host.foreground(), "game", "the window in front once the other program is gone")
e2e.frames_for(1500)
e2e.eq(#keys.messages({ vk = 0x1b }), 0, "close key messages")
e2e.eq(e2e.count("auto-open: done"), 1, "runs ended")

-- A save load, one more run: this time the map stays open behind the other program.
host.engine("minimap_freshload = true")
e2e.frames_until(function() return e2e.count("auto-open: feed captured, will close") == 2 end, 60, "the second feed")
host.other_window(true)
e2e.eq(host.foreground(), "other", "the window in front")
e2e.frames_for(3000)
e2e.eq(e2e.count("auto-open: done"), 1, "runs ended while the map stays open behind the other program")
e2e.eq(#keys.messages({ vk = 0x1b }), 0, "close key messages while the other program is in front")
host.other_window(false)
e2e.frames_until(function() return e2e.count("auto-open: done") == 2 end, 60, "the second run's end")
host.frames(10)  -- the game's window takes its messages at the start of each frame
e2e.eq(keys.action("close_map") and keys.action("close_map").vk, 0x1b, "key that closed the map")
e2e.eq(host.map_open(), false, "map open at the end")
host.ui_stop()
