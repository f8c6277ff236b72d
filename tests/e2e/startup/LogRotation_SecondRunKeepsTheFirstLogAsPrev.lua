-- A second run moves the first run's log to ".prev" (an older ".prev" is gone) and
-- starts a new log with the banner.
local e2e = require "e2e"
host.write_file("daridodadir_asi.log.prev", "a run before the first one\n")
host.write_file("first_run.lua", [[
  local e2e = require "e2e"
  e2e.start{}
  e2e.sleep_until_line("QZGame.dll base=" .. host.engine_base(), 10)
]])
e2e.eq(host.run_game("first_run.lua"), 0, "first run's exit code")
local first_log = host.read_file("daridodadir_asi.log")

e2e.start{ order = "engine_first" }
e2e.sleep_until_line("QZGame.dll base=" .. host.engine_base(), 10)
e2e.eq(host.read_file("daridodadir_asi.log.prev"), first_log, "previous log")
e2e.expect(first_log:match("^%[t%+%d+ms%] === BROV Minimap loaded ===\r\n"), "first run's log begins with the banner")
e2e.eq(e2e.lines()[1], "=== BROV Minimap loaded ===", "second run's first line")
e2e.eq(e2e.count("=== BROV Minimap loaded ==="), 1, "banners in the new log")
