-- Only Update mismatches: its failure line ends without the rebuild hint.
local e2e = require "e2e"
e2e.start{ order = "engine_first" }
host.present("Update", "unreadable")
e2e.frames_until_line("Update hook could not be installed - F6 and live markers will not work", 40)
e2e.eq(e2e.count("offset check: Update=MISMATCH CallFunction=ok"), 1, "offset check line")
e2e.expect(not e2e.find("^neither hook target", true), "hint line without a double mismatch")
