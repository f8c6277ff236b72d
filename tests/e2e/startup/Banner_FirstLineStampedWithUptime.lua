-- The log's first line is the banner, stamped with the system's uptime (not the
-- plug-in's age); the engine's address follows as 16 lower-case hex digits.
local e2e = require "e2e"
local before = host.tick()
e2e.start{ order = "plugin_first" }
local after = host.tick()
e2e.sleep_until_line("QZGame.dll base=" .. host.engine_base(), 5)

local first = e2e.lines(true)[1]
local stamp, text = e2e.split_stamp(first)
e2e.expect(stamp and text == "=== BROV Minimap loaded ===", "first line is not the stamped banner: " .. tostring(first))
e2e.expect(stamp >= before and stamp <= after, "banner stamp is not the tick count at load")
e2e.expect(host.engine_base():match("^%x+$") and host.engine_base() == host.engine_base():lower(), "base format")
