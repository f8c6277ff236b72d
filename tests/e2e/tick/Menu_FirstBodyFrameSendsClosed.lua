-- The first body frame tells the pak the menu is closed ("0"); with no menu change
-- (nothing feeds the menu state yet) it is not said again.
local e2e = require "e2e"
e2e.start()
e2e.frames_until_line("update hook live", 30)
local first = host.frame_number()
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 10)
for _ = 1, 60 do host.frame() end
local menu = e2e.calls("minimap_menu")
e2e.eq(#menu, 1, "minimap_menu calls")
e2e.eq(menu[1].arg, "0", "minimap_menu argument")
e2e.eq(menu[1].frame, first + 119, "engine frame of the first minimap_menu")
