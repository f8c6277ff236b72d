-- Press, release, press: "open" then "close", and two "toggle" commands.
local e2e = require "e2e"
host.open_window()
e2e.start()
-- An inventory screen holds off the quest text, whose "pushed" lines would otherwise come
-- between the two key lines in the first frames of the session.
host.ui_start(16)
host.show("Items")
e2e.frames_until_line("pak side: present - the minimap pak is loaded", 40)
for _ = 1, 2 do
  host.key(0x75, true)
  host.frame()
  host.key(0x75, false)
  host.frame()
end
local lines = e2e.lines()
local open = e2e.find("panel key (0x75) pressed -> open")
e2e.expect(open, "no open line")
e2e.eq(lines[open + 1], "panel key (0x75) pressed -> close", "line after the open line")
e2e.eq(e2e.count("panel key (0x75) pressed -> close"), 1, "close lines")
local ui = e2e.calls("minimap_ui")
e2e.eq(#ui, 2, "minimap_ui calls")
for i = 1, 2 do e2e.eq(ui[i].arg, "toggle", "command " .. i) end
e2e.eq(ui[2].frame, ui[1].frame + 2, "frame of the second toggle")
