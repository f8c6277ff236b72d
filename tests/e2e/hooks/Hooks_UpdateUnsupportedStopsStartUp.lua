-- Another mod's two-byte jump at Update cannot be relocated: three failed attempts
-- 1.2 s apart, then start-up ends without the other hooks and without "armed".
local e2e = require "e2e"
e2e.start{ order = "engine_first" }
host.present("Update", "jmp_short")
e2e.frames_until_line("Update hook could not be installed - F6 and live markers will not work", 40)
local failure = "hook Update create failed: UNSUPPORTED_FUNCTION (another dinput8 ASI mod probably hooked it first)"
e2e.eq(e2e.count("offset check: Update=already-hooked CallFunction=ok"), 1, "offset check line")
e2e.eq(e2e.count(failure), 3, "failed attempts")
local raw = e2e.lines(true)
local first = e2e.split_stamp(raw[e2e.find(failure)])
local last = e2e.split_stamp(raw[#raw])
e2e.expect(last - first >= 3600, "attempts were not paused 1.2 s each")
host.frames(60)
e2e.expect(not e2e.find("hook CallFunction", true), "CallFunction hooked after Update failed")
e2e.expect(not e2e.has_line("armed"), "armed without Update")
e2e.expect(not e2e.has_line("update hook live"), "a detour ran")
