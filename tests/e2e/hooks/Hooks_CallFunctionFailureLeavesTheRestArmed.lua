-- CallFunction cannot be hooked: the live markers are reported unavailable, ObjFinished
-- is still hooked and start-up reaches "armed"; frames reach the update detour.
local e2e = require "e2e"
e2e.start{ order = "engine_first" }
host.present("CallFunction", "jmp_short")
e2e.frames_until_line("armed", 40)
local lines = e2e.lines()
local at = e2e.find("live markers unavailable (CallFunction hook not installed); F6 and the map still work")
e2e.expect(at, "CallFunction failure line")
e2e.eq(e2e.count("hook CallFunction create failed: UNSUPPORTED_FUNCTION (another dinput8 ASI mod probably hooked it first)"), 3, "attempts")
e2e.eq(lines[at + 1], "hook ObjFinished ok", "after the failure")
e2e.eq(lines[at + 2], "armed", "then armed")
-- The Update hook went in before "armed": the frames that follow reach its detour.
e2e.within_frames(5, function() return e2e.has_line("update hook live") end, "the first hooked frame")
host.call_function("Items")
