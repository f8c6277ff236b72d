-- An engine without action objects (another build): both keys keep their defaults, the
-- summary line says so with the not-found suffix, and the auto-open still starts.
local e2e = require "e2e"
host.open_window()
e2e.start()
host.action_map(nil)
local keys = require "keys"
e2e.eq(keys.wait_for_summary(60),
  "keybinds: map 0x4d (default), close 0x1b (default)  [action map not found - offsets may not match this game build]",
  "summary line")
e2e.eq(e2e.count_prefix("map key = ") + e2e.count_prefix("close key = "), 0, "key lines")
e2e.frames_until_line("auto-open: injecting map key 'M'", 60)
