-- A whole auto-open run after the player enters the game, under Wine: the map key opens
-- the stand-in game's map (the scenario never shows it itself), the engine feeds the
-- points of interest, the close key comes more than 2.2 s after the feed and closes the
-- map again. Each press reaches the game's window both ways: by SendInput (a key event
-- and a scan-code event) and posted with the specified lParam, Escape with scan code 0x01.
-- A save load starts one more run.
local e2e = require "e2e"
local keys = require "keys"
host.open_window()
e2e.start()
host.world_poi(1520.5, 830, "Old Mill", 0)
host.ui_start(16)

e2e.eq(keys.wait_for_summary(60), "keybinds: map 0x4d (action map), close 0x1b (action map)", "summary line")
e2e.eq(e2e.count("map key = 0x4d"), 1, "map key line")
e2e.eq(e2e.count("close key = 0x1b"), 1, "close key line")
e2e.frames_until_line("auto-open: done", 60, e2e.timed_frame)
e2e.timed_frames(10)  -- the game's window takes its messages at the start of each frame

local first = e2e.find("auto-open: injecting map key 'M'")
local captured = e2e.find("auto-open: feed captured, will close")
local done = e2e.find("auto-open: done")
e2e.expect(first and captured and done and first < captured and captured < done,
  "the run's lines in order: injecting, feed captured, done")
e2e.expect(e2e.find("^keybinds: ", true) < first, "the run waited for the key bindings")

-- The map opened because of the injected key, and closed because of the close key.
local opened = keys.action("open_map")
e2e.expect(opened, "the game never opened its map")
e2e.eq(opened.vk, 0x4d, "key that opened the map")
local closed = keys.action("close_map")
e2e.expect(closed, "the game never closed its map")
e2e.eq(closed.vk, 0x1b, "key that closed the map")
local pressed = e2e.frame_of_line("auto-open: injecting map key 'M'")
e2e.expect(opened.frame >= pressed, string.format("the map opened (frame %d) before the key was pressed (frame %d)",
  opened.frame, pressed))
-- The plug-in read its clock for the feed in the frame that logged it, and for the close
-- key in the frame that posted it: more than 2200 ms apart, so that frame ends more than
-- 2200 ms after the other began.
local captured_in = e2e.frame_of_line("auto-open: feed captured, will close")
local close_in = keys.messages({ source = "posted", vk = 0x1b, down = true })[1].frame
local open_for = e2e.span(captured_in, close_in)
e2e.expect(open_for > 2200, string.format("close key (frame %d) at most %d ms after the feed (frame %d), expected more than 2200",
  close_in, open_for, captured_in))
e2e.eq(host.map_open(), false, "the map is closed at the end")
e2e.expect(host.ui_batches("PoiMarkers") >= 1, "the open map fed its points of interest")
e2e.expect(#e2e.calls("minimap_apply_poi") >= 1, "the pak got the points of interest")

-- Both ways: the posted messages with their lParam, and the SendInput events.
local function both_ways(vk, scan)
  local posted_down = keys.messages({ source = "posted", vk = vk, down = true })
  local posted_up = keys.messages({ source = "posted", vk = vk, down = false })
  e2e.eq(#posted_down, 1, string.format("posted WM_KEYDOWN of 0x%02x", vk))
  e2e.eq(#posted_up, 1, string.format("posted WM_KEYUP of 0x%02x", vk))
  e2e.eq(posted_down[1].lparam, scan * 65536 + 1, string.format("lParam of the posted WM_KEYDOWN of 0x%02x", vk))
  e2e.eq(posted_up[1].lparam, 0xC0000000 + scan * 65536 + 1, string.format("lParam of the posted WM_KEYUP of 0x%02x", vk))
  e2e.eq(#keys.messages({ source = "injected", vk = vk, down = true }), 1, string.format("SendInput key-down of 0x%02x", vk))
  e2e.eq(#keys.messages({ source = "injected", vk = vk, down = false }), 1, string.format("SendInput key-up of 0x%02x", vk))
  e2e.eq(#keys.messages({ source = "injected", vk = 0, lparam = scan * 65536 + 1, down = true }), 1,
    string.format("SendInput scan-code event 0x%02x down", scan))
  e2e.eq(#keys.messages({ source = "injected", vk = 0, lparam = 0xC0000000 + scan * 65536 + 1, down = false }), 1,
    string.format("SendInput scan-code event 0x%02x up", scan))
end
both_ways(0x4d, 0x32)
both_ways(0x1b, 0x01)

-- A save load: one more run, whole.
host.engine("minimap_freshload = true")
e2e.frames_until(function() return e2e.count("auto-open: done") == 2 end, 60, "the second run")
host.frames(10)
e2e.eq(e2e.count("auto-open: injecting map key 'M'"), 2, "runs")
e2e.eq(#keys.messages({ action = "open_map" }), 2, "map openings")
e2e.eq(#keys.messages({ action = "close_map" }), 2, "map closings")
host.ui_stop()
