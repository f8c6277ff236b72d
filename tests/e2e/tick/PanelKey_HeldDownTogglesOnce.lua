-- F6 held down over many frames opens the panel once: one "toggle", one log line.
local e2e = require "e2e"
host.open_window()
e2e.start()
e2e.frames_until_line("pak side: present - the minimap pak is loaded", 40)
host.key(0x75, true)
e2e.expect(host.key_down(0x75), "SendInput did not press F6 for GetAsyncKeyState")
for _ = 1, 30 do host.frame() end
host.key(0x75, false)
for _ = 1, 5 do host.frame() end

e2e.eq(e2e.count("panel key (0x75) pressed -> open"), 1, "open lines")
e2e.expect(not e2e.find("^panel key .* %-> close$", true), "the held key closed the panel again")
local ui = e2e.calls("minimap_ui")
e2e.eq(#ui, 1, "minimap_ui calls")
e2e.eq(ui[1].arg, "toggle", "minimap_ui command")
