-- An engine that appears seconds after the plug-in is found by the 500 ms polling,
-- and start-up goes on from there.
local e2e = require "e2e"
host.load_plugin()
host.sleep(3200)
e2e.expect(not e2e.find("^QZGame.dll", true), "engine reported before it was loaded")
local loaded_at = host.tick()
host.load_engine()
e2e.sleep_until_line("QZGame.dll base=" .. host.engine_base(), 5)
local found = e2e.stamp("QZGame.dll base=")
e2e.expect(found >= loaded_at, "base line written before the engine was there")
e2e.expect(found - e2e.stamp("=== BROV Minimap loaded ===") >= 3200, "engine found too early")
