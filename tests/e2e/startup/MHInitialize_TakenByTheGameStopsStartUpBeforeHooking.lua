-- When the game (or another mod) has already initialised the plug-in's exported hook
-- library, the plug-in's own MH_Initialize fails after the 8 s pause: it logs that and
-- stops, with no offset check, no hook and no detour, while the engine runs on untouched.
local e2e = require "e2e"
host.write_file("daridodadir_uikey.txt", "F7")
host.load_plugin()
e2e.eq(host.plugin_export_call("MH_Initialize"), 0, "the game's MH_Initialize (MH_OK: it came first)")
host.load_engine()
local base = "QZGame.dll base=" .. host.engine_base()
e2e.frames_until_line("MH_Initialize failed", 30)

local expected = { "=== BROV Minimap loaded ===", base, "panel key set to 0x76 from config", "MH_Initialize failed" }
local function expect_only_start_lines(when)
  local lines = e2e.lines()
  e2e.eq(#lines, #expected, "log lines " .. when)
  for i, text in ipairs(expected) do e2e.eq(lines[i], text, "line " .. i .. " " .. when) end
end
expect_only_start_lines("at the failure")
e2e.expect_pause(base, "MH_Initialize failed", 8000, 12000)

e2e.frames_for(3000, e2e.busy_frame)
expect_only_start_lines("3 s later")
e2e.eq(#e2e.calls(), 0, "pak calls")
