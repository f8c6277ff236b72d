-- The first frame with a Lua state logs "update hook live" and nothing else; the
-- warm-up frames up to 90 only run the engine's update: no line, no call into the pak.
-- (The start-up thread is still writing its own lines meanwhile: those are left aside.)
local e2e = require "e2e"
e2e.start()
e2e.frames_until_line("update hook live", 30)
local first = host.frame_number()  -- engine frame of the plug-in's frame 1
while host.frame_number() < first + 89 do host.frame() end  -- through plug-in frame 90

local startup_lines = { ["hook CallFunction ok"] = true, ["hook ObjFinished ok"] = true, ["armed"] = true }
local lines = e2e.lines()
for i = e2e.find("update hook live") + 1, #lines do
  e2e.expect(startup_lines[lines[i]], "line written by the frame tick during the warm-up: " .. lines[i])
end
e2e.eq(e2e.count("update hook live"), 1, "hook live lines")
e2e.eq(#e2e.calls(), 0, "pak calls during the warm-up")
