-- Without the pak the body still runs; "NOT found" is written once, more than 5000 ms
-- after the verification, and not again when minimap_apply turns up later.
local e2e = require "e2e"
host.remove_file("Mods\\minimap\\init.lua")
e2e.start()
local not_found = "pak side: NOT found - the minimap pak isn't loaded; the companion alone shows no map. " ..
                  "Install the main file (Mods/minimap/) and fully restart the game."
local verified = "bridge verify: _G.System type=5 ok"
e2e.frames_until_line(verified, 40, e2e.timed_frame)
e2e.frames_until_line(not_found, 60, e2e.timed_frame)

-- The plug-in reads its clock in the frame that verifies and in the one that reports:
-- more than 5000 ms apart, so the one ends more than 5000 ms after the other began.
local verified_in, reported_in = e2e.frame_of_line(verified), e2e.frame_of_line(not_found)
local waited = e2e.span(verified_in, reported_in)
e2e.expect(waited > 5000, string.format("NOT found (frame %d) at most %d ms after the verification (frame %d)",
  reported_in, waited, verified_in))

host.engine("function minimap_apply() end")
for _ = 1, 60 do host.frame() end
e2e.eq(e2e.count(not_found), 1, "NOT found lines")
e2e.expect(not e2e.find("^pak side: present", true), "a present line after minimap_apply turned up")
