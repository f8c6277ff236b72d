-- While another program holds the log open without sharing, lines are lost; the
-- plug-in goes on, and writes again as soon as the file is free.
local e2e = require "e2e"
local lock = host.lock_file("daridodadir_asi.log")
host.load_plugin()
host.sleep(1200)
host.unlock_file(lock)
e2e.eq(e2e.log(), "", "log while locked")
host.load_engine()
e2e.sleep_until_line("QZGame.dll base=" .. host.engine_base(), 5)
e2e.eq(e2e.count("=== BROV Minimap loaded ==="), 0, "banner written into a locked file")
e2e.eq(e2e.lines()[1], "QZGame.dll base=" .. host.engine_base(), "first line after the lock")
