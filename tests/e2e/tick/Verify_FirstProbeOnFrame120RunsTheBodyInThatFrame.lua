-- With System a table the first probe falls on the plug-in's frame 120, logs "ok",
-- and the frame body announces the plug-in to the pak in that same frame.
local e2e = require "e2e"
e2e.start()
e2e.frames_until_line("update hook live", 30)
local first = host.frame_number()
while host.frame_number() < first + 118 do host.frame() end  -- plug-in frame 119
e2e.expect(not e2e.find("^bridge verify", true), "probed before frame 120")
host.frame()
e2e.eq(e2e.count("bridge verify: _G.System type=5 ok"), 1, "verify ok lines on frame 120")

local asi = e2e.calls("minimap_asi")
e2e.eq(#asi, 1, "minimap_asi calls")
e2e.eq(asi[1].arg, "1", "minimap_asi argument")
e2e.eq(asi[1].frame, first + 119, "engine frame of minimap_asi")
e2e.eq(e2e.count("pak side: present - the minimap pak is loaded"), 1, "pak presence line")

for _ = 1, 60 do host.frame() end
e2e.eq(#e2e.calls("minimap_asi"), 1, "minimap_asi calls after 60 more frames")
e2e.eq(e2e.count("bridge verify: _G.System type=5 ok"), 1, "verify lines after 60 more frames")
