-- Without the pak the body still runs; "NOT found" is written once, more than 5000 ms
-- after the verification, and not again when minimap_apply turns up later.
local e2e = require "e2e"
host.remove_file("Mods\\minimap\\init.lua")
e2e.start()
local not_found = "pak side: NOT found - the minimap pak isn't loaded; the companion alone shows no map. " ..
                  "Install the main file (Mods/minimap/) and fully restart the game."
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)
e2e.frames_until_line(not_found, 20)

local stamp = {}
for _, line in ipairs(e2e.lines(true)) do
  local t, text = line:match("^%[t%+(%d+)ms%] (.*)$")
  if text then stamp[text] = stamp[text] or tonumber(t) end
end
local waited = stamp[not_found] - stamp["bridge verify: _G.System type=5 ok"]
e2e.expect(waited > 5000, "NOT found after only " .. waited .. " ms")

host.engine("function minimap_apply() end")
for _ = 1, 60 do host.frame() end
e2e.eq(e2e.count(not_found), 1, "NOT found lines")
e2e.expect(not e2e.find("^pak side: present", true), "a present line after minimap_apply turned up")
