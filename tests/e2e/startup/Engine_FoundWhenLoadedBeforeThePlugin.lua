-- An engine that is already loaded when the plug-in attaches is found on the first look.
local e2e = require "e2e"
e2e.start{ order = "engine_first" }
e2e.sleep_until_line("QZGame.dll base=" .. host.engine_base(), 5)
e2e.eq(e2e.lines()[2], "QZGame.dll base=" .. host.engine_base(), "second line")
