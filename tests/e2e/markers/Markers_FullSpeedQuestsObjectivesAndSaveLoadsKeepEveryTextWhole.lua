-- A bounded stress: the UI thread feeds the compass and the map layers as fast as it can,
-- the objective thread finishes objectives as fast as it can (with null and unreadable
-- records among them) while the game's own thread finishes some too, and the update thread
-- runs frames, loads saves and adds and frees quests. Nothing crashes or stalls, every
-- quest text the pak receives is made of whole records of quests that were fed, and the
-- logged counts match the texts. The map is open at first, so the first texts, the ones
-- the log counts, already hold records; two quests in three have no objective the engine
-- could report, so their records stay between two openings of the map.
local e2e = require "e2e"
local feed = require "feed"
e2e.start()
host.ui_start(0)
host.show("map")
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)

local LABELS = { "Main", "Side", "Racing" }
local COLOURS = { [0] = "red", "yellow", "blue", "orange", "pink", "violet" }
local fed = {}  -- "icon,letter" of every quest ever fed
local function add_quest(i, x, y)
  local label, class = LABELS[i % 3 + 1], i % 6
  host.world_quest{ key = "Q" .. i .. ":step", objective = i % 3 == 0 and "Step " .. i or nil, label = label,
                    class = class, number = i,
                    x = x, y = y, step_x = 0.25 * (i % 5 - 2), step_y = 0.1 }
  local kind = class >= 3 and "activity" or label == "Main" and "main" or label == "Side" and "side"
               or class == 0 and "racing" or "activity"
  fed["quest_" .. kind .. "_" .. COLOURS[class] .. "," .. string.char(65 + i % 26)] = true
end
for i = 1, 24 do add_quest(i, 200 + 30 * i, 300 + 20 * i) end
host.objectives_start(0)

local next_quest = 25
-- 600 frames, 10 s at the game's 60 frames a second: the map opens and closes every 45
-- frames and a save loads every 60 or 70, however slowly a loaded machine runs them.
local frames = 600
local started = host.tick()
local slowest = e2e.frames_n(frames, function(frame)
  if frame % 45 == 0 then host.show(frame % 90 == 0 and "map" or nil) end
  if frame % 70 == 0 then host.engine("minimap_freshload = true") end
  if frame % 20 == 0 then
    host.world_remove_quest("Q" .. (next_quest - 24) .. ":step")
    add_quest(next_quest, 400 + next_quest % 50, 500)
    next_quest = next_quest + 1
  end
  if frame % 15 == 0 then  -- a second thread reporting at the same time
    local i = next_quest - 1 - frame % 24
    host.finish_objective("Q" .. i, "Step " .. i)
  end
  host.frame()
  host.obj_finished()
end)
host.objectives_stop()
host.ui_stop()
-- A stall is seconds: a frame held by a lock kept too long or a wait for another thread
-- (a deadlock never ends the scenario). A machine busy with other work has held a correct
-- frame for 1.4 s, so the bound lies well above that.
e2e.expect(slowest < 5000, "a frame stalled for " .. slowest .. " ms")

local texts = e2e.calls("minimap_apply")
local with_records, records_seen = 0, 0
for _, call in ipairs(texts) do
  local records = feed.parse_quest_text(call.arg)
  e2e.expect(#records <= 128, #records .. " records in one text")
  for _, record in ipairs(records) do
    e2e.expect(fed[record.icon .. "," .. record.letter], "a record of no quest fed: " .. record.icon .. "," .. record.letter)
  end
  if #records > 0 then with_records = with_records + 1 end
  records_seen = records_seen + #records
end
-- The first pushes are logged with their counts: each must be its text's.
local counts = feed.pushed_counts("quest")
for i, n in ipairs(counts) do
  e2e.eq(n, #feed.parse_quest_text(texts[i].arg), "logged count of quest text " .. i)
end
e2e.expect(#texts > 20, "quest texts: " .. #texts)
e2e.expect(with_records > #texts / 2, "quest texts with records: " .. with_records .. " of " .. #texts)
e2e.expect(#counts == 8 and counts[1] > 0, "logged quest counts: " .. table.concat(counts, " "))
e2e.expect(host.objectives_reported() > 200, "objectives reported: " .. host.objectives_reported())
e2e.expect(e2e.count_prefix("completed -> removed marker Q") > 0, "records removed by finished objectives")
e2e.expect(e2e.count("save loaded -> reset auto-open + quest markers") >= 5, "save loads seen")
e2e.eq(host.ui_bad_answers(), 0, "UI calls whose answer did not come back")
e2e.eq(host.objective_bad_answers(), 0, "objective calls whose answer did not come back")
print(string.format("stress: %d frames in %d ms, slowest %d ms; %d quest texts (%d with records, %d records); " ..
                    "%d objectives reported, %d logged, %d removals; %d QuestMarkers and %d CompassMarkers batches",
  frames, host.tick() - started, slowest, #texts, with_records, records_seen, host.objectives_reported(),
  e2e.count_prefix("objective finished: "), e2e.count_prefix("completed -> removed marker "),
  host.ui_batches("QuestMarkers"), host.ui_batches("CompassMarkers")))
