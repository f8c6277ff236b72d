-- One whole play session in the stand-in game, about a minute: the plug-in loads with the
-- game, the engine appears, the hooks arm, the bridge verifies, the pak is found and gets
-- its settings, the key bindings come from the action map, the map opens and closes by
-- itself, points of interest and quest markers reach the pak, a quest marker follows the
-- moving compass, an objective finishes, the player uses the panel, changes a setting,
-- loads a save (a second auto-open) and quits.
--
-- It prints "stage <k>/<n> <what>" as each stage begins (scripts/demo.sh shows them as a
-- progress bar). It waits for the plug-in's log lines but never fails on what a pak does:
-- a pak that breaks a stage only makes that wait run to its limit, so the pak bench can
-- play any pak through it. The plug-in's own delays (8 s, 10 s) are real.

local STAGES = {
  "the plug-in loads with the game",
  "the engine appears",
  "the hooks arm (the plug-in waits 8 s)",
  "the bridge verifies (90 frames of warm-up)",
  "the pak is looked for",
  "the settings are handed over",
  "the key bindings come from the action map (10 s after arming)",
  "the map opens and closes by itself: points of interest and quest markers reach the pak",
  "quest markers follow the moving compass",
  "an objective finishes and its marker goes",
  "the player uses the panel",
  "the player changes a setting (saved to the file)",
  "the player loads a save (reset, a second auto-open)",
  "the player quits",
}
local stage_number = 0

local function stage()
  stage_number = stage_number + 1
  io.write(string.format("stage %d/%d %s\n", stage_number, #STAGES, STAGES[stage_number]))
  io.stdout:flush()
end

local function log_lines()
  local out = {}
  for line in ((host.read_file("daridodadir_asi.log") or ""):gsub("\r\n", "\n")):gmatch("([^\n]*)\n") do
    out[#out + 1] = line:gsub("^%[t%+%d+ms%] ", "")
  end
  return out
end

-- How many log lines start with `prefix`.
local function log_count(prefix)
  local n = 0
  for _, line in ipairs(log_lines()) do
    if line:sub(1, #prefix) == prefix then n = n + 1 end
  end
  return n
end

-- Plays frames for `seconds`, or until `done()` is true; says whether it came true.
local function play(seconds, done)
  local deadline = host.tick() + seconds * 1000
  while host.tick() < deadline do
    host.frame()
    if done and done() then return true end
  end
  return done == nil
end

-- Plays until the log has `n` lines (1 by default) starting with `prefix`.
local function play_until(prefix, seconds, n)
  return play(seconds, function() return log_count(prefix) >= (n or 1) end)
end

-- Waits without frames (before the engine exists) until the log has a line starting with `prefix`.
local function wait_until(prefix, seconds)
  local deadline = host.tick() + seconds * 1000
  while log_count(prefix) == 0 and host.tick() < deadline do host.sleep(20) end
end

local function tap(vk)
  host.key(vk, true); play(0.1)
  host.key(vk, false); play(0.1)
end

local VK_F6, VK_RIGHT, VK_DOWN, VK_M, VK_ESCAPE = 0x75, 0x27, 0x28, 0x4D, 0x1B

-- The world: five points of interest (one not yet discovered) and four quests, one of
-- them with a compass marker that walks north-east.
local WORLD_POIS = {
  { 1520.5, 830, "Old Mill", 0 },
  { 2300, 1480, "Harbour", 0 },
  { 900, 1900, "Watchtower", 1 },
  { 3100, 600, "Lighthouse", 0 },
  { 2050, 2450, "Salt Cave", 0 },
}
local WORLD_QUESTS = {
  { key = "The Well:find the bucket", objective = "Find the bucket", label = "Side", class = 1, number = 2,
    x = 1180, y = 1320 },
  { key = "Crown of Ash:reach the keep", objective = "Reach the keep", label = "Main", class = 0, number = 0,
    x = 1700, y = 2100, step_x = 0.5, step_y = -0.3 },
  { key = "Tides:talk to the harbour master", objective = "Talk to the harbour master", label = "Side", class = 2,
    number = 7, x = 2480, y = 1350 },
  { key = "Fishing contest:catch a pike", objective = "Catch a pike", label = "Contest", class = 3, number = 11,
    x = 2800, y = 900 },
}

stage()
host.write_file("daridodadir.cfg", "zoom=2;opacity=80")
host.load_plugin()
wait_until("=== BROV Minimap loaded ===", 5)

stage()
host.load_engine()
host.open_window()
for _, p in ipairs(WORLD_POIS) do host.world_poi(p[1], p[2], p[3], p[4]) end
for _, q in ipairs(WORLD_QUESTS) do host.world_quest(q) end
play_until("QZGame.dll base=", 5)

stage()
play_until("armed", 30)

stage()
play_until("bridge verify: _G.System type=5 ok", 10)

stage()
play_until("pak side:", 10)

stage()
play_until("pushed 0 cfg", 1)
play(0.3)

stage()
play_until("keybinds:", 20, 1)
-- The player leaves the loading screen for the world: the engine's UI thread starts feeding
-- the compass, whose marker of the main quest walks north-east from here on.
host.ui_start(16)

stage()
-- The plug-in presses the map key itself. A pak that turns that off leaves the map closed:
-- the player then opens it by hand, and closes it again after a look.
if not play_until("auto-open: injecting", 2) then
  tap(VK_M)
  play(2.5)
  tap(VK_ESCAPE)
end
play_until("auto-open: done", 8)

stage()
play(4)

stage()
host.finish_objective("The Well", "Find the bucket")  -- the engine, on a thread of its own
play_until("completed -> removed marker", 1)
host.world_remove_quest("The Well:find the bucket")  -- the game drops the finished quest's marker too
play(0.5)

stage()
tap(VK_F6)    -- the pak's panel opens
tap(VK_DOWN)
tap(VK_F6)    -- and closes

stage()
-- The player zooms in on the pak's panel. The stand-in pak has no panel of its own: it is
-- given the settings text such a panel would make.
local saves = log_count("settings saved to daridodadir.cfg")
tap(VK_F6)
tap(VK_RIGHT)
tap(VK_F6)
host.engine([[if pak_calls_source then minimap_cfg_out = "zoom=3;opacity=80" end]])
play_until("settings saved to daridodadir.cfg", 3, saves + 1)

stage()
local runs = log_count("auto-open: done")
host.engine("minimap_freshload = true")  -- the pak reports a save load
play_until("save loaded -> reset", 1)
play_until("auto-open: done", 8, runs + 1)
play(0.5)

stage()
host.ui_stop()
play(0.2)
