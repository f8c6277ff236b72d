-- A rel32 jump (Update) and an indirect jump (CallFunction) put there by another mod
-- read as already hooked; hooking goes on through them and the engine still answers.
local e2e = require "e2e"
e2e.start{ order = "engine_first" }
host.present("Update", "jmp_rel32")
host.present("CallFunction", "jmp_indirect")
e2e.frames_until_line("armed", 40)
e2e.eq(e2e.count("offset check: Update=already-hooked CallFunction=already-hooked"), 1, "offset check line")
e2e.eq(e2e.count("hook Update ok"), 1, "Update hooked")
e2e.eq(e2e.count("hook CallFunction ok"), 1, "CallFunction hooked")
-- The Update hook went in before "armed": the frames that follow reach its detour.
e2e.within_frames(5, function() return e2e.has_line("update hook live") end, "the first hooked frame")
for i = 1, 100 do
  host.frame()
  host.call_function("PoiMarkers")
end
