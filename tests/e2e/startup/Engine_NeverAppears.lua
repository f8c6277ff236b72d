-- Without the engine the plug-in looks 240 times, 500 ms apart, then gives up and
-- reads none of its files.
local e2e = require "e2e"
host.write_file("daridodadir_uikey.txt", "F7\n")
host.write_file("daridodadir_mapkey.txt", "k")
host.load_plugin()
e2e.sleep_until_line("QZGame.dll never appeared", 180)
local raw = e2e.lines(true)
e2e.eq(#raw, 2, "log lines")
local banner, first = e2e.split_stamp(raw[1])
local gave_up, second = e2e.split_stamp(raw[2])
e2e.expect(banner and first == "=== BROV Minimap loaded ===" and gave_up and second == "QZGame.dll never appeared",
  "unexpected lines")
e2e.expect(gave_up - banner >= 119000, "gave up after less than 240 looks")
host.sleep(1000)
e2e.eq(#e2e.lines(), 2, "log lines a second later")
