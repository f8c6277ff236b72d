-- Folders stand where the log and its ".prev" should be, so no line can be written;
-- the plug-in still starts, hooks and talks to the pak.
local e2e = require "e2e"
host.make_dir("daridodadir_asi.log")
host.make_dir("daridodadir_asi.log.prev")
e2e.start{}
e2e.frames_until(function() return #e2e.calls("minimap_asi") > 0 end, 60, "the pak to hear from the plug-in")
e2e.eq(e2e.calls("minimap_asi")[1].arg, "1", "announcement")
