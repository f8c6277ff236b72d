-- A short play session in the stand-in game: the plug-in loads with the game, hooks the
-- engine while it runs, finds the pak, follows a quest marker on the compass, sees the
-- player use the panel, finish the quest's objective and load a save.
local function log_has(text)
  local log = host.read_file("daridodadir_asi.log") or ""
  return log:find(text, 1, true) ~= nil
end

local function play(seconds, until_text)
  local deadline = host.tick() + seconds * 1000
  while host.tick() < deadline do
    host.frame()
    if until_text and log_has(until_text) then return end
  end
end

local function tap(vk)
  host.key(vk, true); play(0.1)
  host.key(vk, false); play(0.1)
end

host.write_file("daridodadir.cfg", "zoom=2;opacity=80")
host.load_plugin()
host.load_engine()
host.open_window()
play(30, "armed")             -- the plug-in waits 8 s before it hooks
host.world_quest{ key = "The Well:find the bucket", objective = "Find the bucket", label = "Side",
                  class = 1, number = 2, x = 700, y = 800, step_x = 0.5 }
host.ui_start(16)             -- the engine's UI thread: the compass, in the world
host.show("map")              -- the player opens the map: its quest layer fills the table
play(10, "pak side:")         -- warm-up and the bridge check
play(0.5)
host.show(nil)                -- back in the world: the quest text follows the compass
play(0.5)
tap(0x75)                     -- F6 opens the pak's panel
tap(0x28)                     -- down arrow
tap(0x75)                     -- F6 closes it
host.finish_objective("The Well", "Find the bucket")  -- the engine, on a thread of its own
play(0.5)
host.engine("minimap_freshload = true")  -- the pak reports a save load
play(1)
host.ui_stop()
-- The quest text comes every 50 ms or so: a run of calls with the same argument is one line.
print(string.format("played %d frames; the pak heard:", host.frame_number()))
local calls = assert(loadstring(host.engine("return pak_calls_source()")))()
local i = 1
while i <= #calls do
  local call, last = calls[i], i
  while calls[last + 1] and calls[last + 1].name == call.name and calls[last + 1].arg == call.arg do last = last + 1 end
  local frames = last > i and string.format("%5d-%-5d", call.frame, calls[last].frame) or string.format("%5d      ", call.frame)
  print(string.format("  frame %s %s(%s)%s", frames, call.name, call.arg and string.format("%q", call.arg) or "",
                      last > i and string.format(" x%d", last - i + 1) or ""))
  i = last + 1
end
