-- The first body frame tells the pak the menu is closed ("0"); with no menu change
-- (nothing feeds the menu state yet) it is not said again.
local e2e = require "e2e"
e2e.start()
e2e.frames_until_line("update hook live", 30)
local first = host.frame_number()
-- The verification falls on the plug-in's frame 120, however long frames take.
e2e.within_frames(150, function() return e2e.has_line("bridge verify: _G.System type=5 ok") end, "the verification")
for _ = 1, 60 do host.frame() end
local menu = e2e.calls("minimap_menu")
e2e.eq(#menu, 1, "minimap_menu calls")
e2e.eq(menu[1].arg, "0", "minimap_menu argument")
e2e.eq(menu[1].frame, first + 119, "engine frame of the first minimap_menu")
