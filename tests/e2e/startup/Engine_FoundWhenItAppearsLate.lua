-- An engine that appears seconds after the plug-in is found by the 500 ms polling,
-- and start-up goes on from there.
local e2e = require "e2e"
host.load_plugin()
host.sleep(3200)
e2e.expect(not e2e.find("^QZGame.dll", true), "engine reported before it was loaded")
local loaded_at = host.tick()
host.load_engine()
e2e.sleep_until_line("QZGame.dll base=" .. host.engine_base(), 5)
local raw = e2e.lines(true)
local banner = tonumber(raw[1]:match("^%[t%+(%d+)ms%]"))
local found = tonumber(raw[2]:match("^%[t%+(%d+)ms%] QZGame.dll base="))
e2e.expect(found and found >= loaded_at, "base line written before the engine was there")
e2e.expect(found - banner >= 3200, "engine found too early")
