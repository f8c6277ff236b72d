-- A short play session in the stand-in game: the plug-in loads with the game, hooks the
-- engine while it runs, finds the pak, and sees the player use the panel and load a save.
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
play(10, "pak side:")         -- warm-up and the bridge check
tap(0x75)                     -- F6 opens the pak's panel
tap(0x28)                     -- down arrow
tap(0x75)                     -- F6 closes it
host.engine("minimap_freshload = true")  -- the pak reports a save load
play(3)
print(string.format("played %d frames; the pak heard:", host.frame_number()))
for _, call in ipairs(assert(loadstring(host.engine("return pak_calls_source()")))()) do
  print(string.format("  frame %5d  %s(%s)", call.frame, call.name, call.arg and string.format("%q", call.arg) or ""))
end
