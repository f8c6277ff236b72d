-- Without a System table: three verify lines ending in a blank, the give-up line once
-- on the plug-in's frame 450, and the pak is never called.
local e2e = require "e2e"
e2e.start()
host.engine("System = nil")
e2e.frames_until_line("update hook live", 30)
local first = host.frame_number()
local give_up = "bridge never verified - engine offsets don't match this game build (this companion targets game 1.5.6)"
while host.frame_number() < first + 448 do host.frame() end  -- plug-in frame 449
e2e.eq(e2e.count(give_up), 0, "give-up lines before frame 450")
host.frame()
e2e.eq(e2e.count(give_up), 1, "give-up lines on frame 450")

for _ = 1, 120 do host.frame() end
local tick_lines = {}
for _, line in ipairs(e2e.lines()) do
  if line:match("^bridge") or line:match("^pak side") or line:match("^pushed") then tick_lines[#tick_lines + 1] = line end
end
local failure = "bridge verify: _G.System type=0 "
e2e.eq(table.concat(tick_lines, "|"), table.concat({ failure, failure, failure, give_up }, "|"), "frame tick lines")
e2e.eq(#e2e.calls(), 0, "pak calls")
