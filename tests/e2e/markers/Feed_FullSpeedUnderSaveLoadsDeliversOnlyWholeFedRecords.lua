-- A bounded stress: the UI thread feeds the map layers and the compass as fast as it can,
-- the map opening and closing, quests added and their objects released under the reader,
-- while the update thread runs frames and the player loads saves. The game never stalls,
-- every text the pak receives is well-formed, and every record in it was fed.
local e2e = require "e2e"
local feed = require "feed"
e2e.start()
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)

local fed = {}
for i = 1, 60 do
  local name = "Place " .. i
  local undiscovered = i % 3 == 0 and 1 or 0
  host.world_poi(10 * i + 0.5, 20 * i, name, undiscovered, ({ "no_access", "guard", "released" })[i % 11])
  if i % 11 == 0 or i % 11 > 3 then
    fed[(name:gsub(" ", "_")) .. (undiscovered == 1 and "_undiscovered" or "")] = (10 * i) .. ".5," .. (20 * i) .. ".0"
  end
end
for i = 1, 20 do
  host.world_quest{ key = "Q" .. i .. ":step", objective = "Step " .. i, label = ({ "Main", "Side", "Racing" })[i % 3 + 1],
                    class = i % 6, number = i, x = 100 + i, y = 200 + i, step_x = 0.1, step_y = -0.1 }
end
host.ui_start(0)

local next_quest = 21
-- 600 frames, 10 s at the game's 60 frames a second: the map opens and closes every 45
-- frames and a save loads every 60 or 70, however slowly a loaded machine runs them.
local frames = 600
local started = host.tick()
local slowest = e2e.frames_n(frames, function(frame)
  if frame % 45 == 0 then host.show(frame % 90 == 0 and "map" or nil) end
  if frame % 60 == 0 then host.engine("minimap_freshload = true") end
  if frame % 20 == 0 then
    host.world_remove_quest("Q" .. (next_quest - 20) .. ":step")
    host.world_quest{ key = "Q" .. next_quest .. ":step", objective = "Step", label = "Main", class = 0,
                      number = next_quest, x = 300, y = 300 }
    next_quest = next_quest + 1
  end
  host.frame()
end)
host.ui_stop()
-- A stall is seconds: a frame held by a lock kept too long or a wait for another thread
-- (a deadlock never ends the scenario). A machine busy with other work has held a correct
-- frame for 1.4 s, so the bound lies well above that.
e2e.expect(slowest < 5000, "a frame stalled for " .. slowest .. " ms while the UI thread fed")

local pushes = e2e.calls("minimap_apply_poi")
e2e.expect(#pushes > 3, "point-of-interest batches reached the pak: " .. #pushes)
for _, call in ipairs(pushes) do
  local count, records = feed.parse_poi_payload(call.arg)
  for _, record in ipairs(records) do
    e2e.eq(record.kind, "6", "kind of a point-of-interest record")
    e2e.eq(record.extra, "", "extra field of a point-of-interest record")
    e2e.expect(fed[record.name], "a record that was never fed, or fed unreadable: " .. record.name)
    e2e.eq(record.position, fed[record.name], "position of " .. record.name)
  end
  e2e.eq(count, #records, "count prefix")
end
e2e.expect(host.ui_batches("QuestMarkers") > 10, "quest batches fed")
e2e.eq(host.ui_bad_answers(), 0, "UI calls whose answer did not come back")
e2e.expect(e2e.count("save loaded -> reset auto-open + quest markers") >= 5, "save loads seen")
print(string.format("stress: %d frames in %d ms, slowest %d ms, %d poi pushes, %d PoiMarkers and %d QuestMarkers batches",
  frames, host.tick() - started, slowest, #pushes, host.ui_batches("PoiMarkers"), host.ui_batches("QuestMarkers")))
