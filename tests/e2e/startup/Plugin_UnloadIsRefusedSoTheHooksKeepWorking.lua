-- A game or loader that frees the plug-in once it is armed, even more than once, does
-- not unload it: the engine's jumps lead into its code, so it stays mapped, every hooked
-- function keeps answering through it, and its frame body still runs (the bridge check
-- on frame 120, the panel key) long after.
local e2e = require "e2e"
host.open_window()
e2e.start()
e2e.frames_until(function() return e2e.has_line("armed") and e2e.has_line("update hook live") end, 40, "armed and live")
e2e.expect(not e2e.find("^bridge verify", true), "bridge checked before the unload")

-- More than once: a reference of its own would hold for one FreeLibrary only.
for n = 1, 3 do e2e.eq(host.unload_plugin(), true, "plug-in still mapped after FreeLibrary " .. n) end

for i = 1, 300 do e2e.busy_frame(i) end
e2e.eq(e2e.count("bridge verify: _G.System type=5 ok"), 1, "bridge verified after the unload")
e2e.eq(#e2e.calls("minimap_asi"), 1, "pak told of the plug-in after the unload")

host.key(0x75, true)
host.frame()
host.key(0x75, false)
host.frames(60)
e2e.eq(e2e.count("panel key (0x75) pressed -> open"), 1, "panel key lines after the unload")
local ui = e2e.calls("minimap_ui")
e2e.eq(#ui, 1, "minimap_ui calls after the unload")
e2e.eq(ui[1].arg, "toggle", "command forwarded after the unload")
