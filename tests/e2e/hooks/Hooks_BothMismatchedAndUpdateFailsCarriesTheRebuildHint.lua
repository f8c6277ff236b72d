-- Neither target has the 1.5.6 bytes: the log says so, hooking is tried anyway, and the
-- Update failure line carries the hint to rebuild for the game version.
local e2e = require "e2e"
e2e.start{ order = "engine_first" }
host.present("Update", "unreadable")
host.present("CallFunction", "mismatch")
e2e.frames_until_line("Update hook could not be installed - F6 and live markers will not work"
  .. " (this companion is built for game 1.5.6; rebuild it for your game version)", 40)
local lines = e2e.lines()
local at = e2e.find("offset check: Update=MISMATCH CallFunction=MISMATCH")
e2e.expect(at, "offset check line")
e2e.eq(lines[at + 1], "neither hook target matches game 1.5.6 - offsets may be stale for your build; trying anyway", "hint line")
for i = 2, 4 do e2e.eq(lines[at + i], "hook Update create failed: NOT_EXECUTABLE", "attempt " .. (i - 1)) end
e2e.eq(#lines, at + 5, "lines after the failure")
