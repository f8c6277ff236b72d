-- The pak bench's scenario: plays session.lua (the demo's, or the author's own) with the
-- pak watch on, then writes what the pak received, its errors and its time on the game's
-- thread (report.txt, summary.txt) and the minimap picture (minimap.svg). The report is
-- written however the session ended; the game passes only a session that played to its end.
local report = require "report"
host.watch_pak()
local ok, err = xpcall(function() dofile("session.lua") end, debug.traceback)
report.write(ok and "played to its end" or "stopped: " .. tostring(err))
if not ok then error(err, 0) end
