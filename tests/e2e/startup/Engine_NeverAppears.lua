-- Without the engine the plug-in looks 240 times, 500 ms apart, then gives up and
-- reads none of its files.
local e2e = require "e2e"
host.write_file("daridodadir_uikey.txt", "F7\n")
host.write_file("daridodadir_mapkey.txt", "k")
host.load_plugin()
e2e.sleep_until_line("QZGame.dll never appeared", 180)
local raw = e2e.lines(true)
e2e.eq(#raw, 2, "log lines")
local banner = tonumber(raw[1]:match("^%[t%+(%d+)ms%] === BROV Minimap loaded ===$"))
local gave_up = tonumber(raw[2]:match("^%[t%+(%d+)ms%] QZGame.dll never appeared$"))
e2e.expect(banner and gave_up, "unexpected lines")
e2e.expect(gave_up - banner >= 119000, "gave up after less than 240 looks")
host.sleep(1000)
e2e.eq(#e2e.lines(), 2, "log lines a second later")
