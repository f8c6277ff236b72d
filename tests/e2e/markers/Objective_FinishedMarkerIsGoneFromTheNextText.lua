-- The engine reports a finished objective from a thread of its own: the plug-in logs it
-- there at once, and the next frame removes the quest record whose key is the quest text
-- and a colon and whose objective matches, so no later text has it. Records the plug-in
-- cannot use (a null record, unreadable pages, a missing text) are passed on to the engine
-- and change nothing.
local e2e = require "e2e"
local feed = require "feed"
e2e.start()
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)
host.world_quest{ key = "Red Road:reach the gate", objective = "Reach the gate", label = "Main", class = 0,
                  number = 28, x = 1520.5, y = 830 }
host.world_quest{ key = "The Well:find the bucket", objective = "Find the bucket", label = "Side", class = 1,
                  number = 2, x = 700, y = 800 }
host.world_quest{ key = "The Well 2:find the rope", objective = "Find the bucket", label = "Side", class = 1,
                  number = 3, x = 750, y = 800 }
host.ui_start(16)
host.show("map")
feed.frames_until_calls("minimap_menu", 2)
e2e.frames_until(function() return host.ui_batches("QuestMarkers") >= 1 end, 60, "the map's quest layer")
host.show(nil)
local function records_of_last_text()
  local texts = e2e.calls("minimap_apply")
  return feed.parse_quest_text(texts[#texts].arg)
end
e2e.frames_until(function() return #records_of_last_text() == 3 end, 60, "a text with the three records")

host.obj_finished()                                        -- the game thread, no record
host.finish_objective("The Well", "Find the bucket", "null")
host.finish_objective("The Well", "Find the bucket", "no_access")
host.finish_objective("The Well", "Find the bucket", "guard")
host.finish_objective("The Well", "Find the bucket", "released")
host.finish_objective("The Well", nil)
host.finish_objective(nil, "Find the bucket")
host.finish_objective("The", "Find the bucket")            -- "The" is not the quest of "The Well:..."
local before = #e2e.calls("minimap_apply")
e2e.frames_for(300)
e2e.eq(e2e.count_prefix("objective finished: "), 1, "objectives logged")
e2e.eq(e2e.count_prefix("completed -> "), 0, "records removed")
for i = before + 1, #e2e.calls("minimap_apply") do
  e2e.eq(#feed.parse_quest_text(e2e.calls("minimap_apply")[i].arg), 3, "records after unusable reports")
end

before = #e2e.calls("minimap_apply")
host.finish_objective("The Well", "Find the bucket")
e2e.eq(e2e.count("objective finished: The Well / Find the bucket"), 1, "logged by the detour before any frame")
e2e.eq(e2e.count_prefix("completed -> "), 0, "removed before the next frame")
host.frame()
e2e.eq(e2e.count("completed -> removed marker The Well:find the bucket"), 1, "the removal in the next frame")
feed.frames_until_calls("minimap_apply", before + 3)
local texts = e2e.calls("minimap_apply")
for i = before + 1, #texts do
  local records = feed.parse_quest_text(texts[i].arg)
  e2e.eq(#records, 2, "records after the objective finished: " .. texts[i].arg)
  e2e.eq(records[1].icon .. "," .. records[1].letter, "quest_main_red,C", "the road stays")
  e2e.eq(records[2].icon .. "," .. records[2].letter .. "," .. records[2].x, "quest_side_yellow,D,750", "the other well stays")
end

-- The same objective again: its record is gone already, so nothing more is removed.
host.finish_objective("The Well", "Find the bucket")
e2e.frames_for(200)
e2e.eq(e2e.count_prefix("completed -> "), 1, "removals after a second report")
e2e.eq(#records_of_last_text(), 2, "records after a second report")
host.ui_stop()
e2e.eq(host.ui_bad_answers(), 0, "UI calls whose answer did not come back")
e2e.eq(host.objective_bad_answers(), 0, "objective calls whose answer did not come back")
