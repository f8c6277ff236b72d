-- Arrow keys do nothing while the panel is closed; once it is open, each press sends
-- its command once, even when held over several frames.
local e2e = require "e2e"
host.open_window()
e2e.start()
e2e.frames_until_line("pak side: present - the minimap pak is loaded", 40)
local function tap(vk, held_frames)
  host.key(vk, true)
  for _ = 1, held_frames or 1 do host.frame() end
  host.key(vk, false)
  host.frame()
end
tap(0x26)  -- up, panel closed
tap(0x25)  -- left, panel closed
e2e.eq(#e2e.calls("minimap_ui"), 0, "commands while closed")

tap(0x75)  -- open
tap(0x28, 5)  -- down, held
tap(0x27)  -- right
tap(0x75)  -- close
tap(0x26)  -- up, closed again
local commands = {}
for _, call in ipairs(e2e.calls("minimap_ui")) do commands[#commands + 1] = call.arg end
e2e.eq(table.concat(commands, " "), "toggle down right toggle", "commands")
