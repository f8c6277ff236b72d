-- A save load drops every quest record: the next quest text is empty and its count 0.
-- A menu shown from the start holds the quest text off until the table is filled, so the
-- first pushes, the ones the log counts, are the ones under test.
local e2e = require "e2e"
local feed = require "feed"
e2e.start()
host.world_quest{ key = "Red Road:reach the gate", objective = "Reach the gate", label = "Main", class = 0,
                  number = 28, x = 1520.5, y = 830, step_y = -0.25 }
host.world_quest{ key = "The Well:find the bucket", objective = "Find the bucket", label = "Side", class = 1,
                  number = 2, x = 700, y = 800, step_x = 0.5 }
host.ui_start(16)
host.show("Items")
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)
host.show("map")
e2e.frames_until(function() return host.ui_batches("QuestMarkers") >= 1 end, 60, "the map's quest layer")
host.frame()
e2e.eq(#e2e.calls("minimap_apply"), 0, "quest texts under a menu")
host.show(nil)
feed.frames_until_calls("minimap_apply", 1)
e2e.eq(#feed.parse_quest_text(e2e.calls("minimap_apply")[1].arg), 2, "records in the first text")

host.engine("minimap_freshload = true")
local loaded_at = host.frame_number() + 1
feed.frames_until_calls("minimap_apply", 2)
local after = e2e.calls("minimap_apply")[2]
e2e.eq(after.arg, "", "the first text after the save load")
e2e.expect(after.frame >= loaded_at, "the text came before the load")
e2e.eq(e2e.count("save loaded -> reset auto-open + quest markers"), 1, "save loads")
local counts = feed.pushed_counts("quest")
e2e.eq(table.concat(counts, " ", 1, 2), "2 0", "counts of the texts before and after the load")

-- It stays empty until the map gives the markers again.
e2e.frames_for(500)
for _, call in ipairs(e2e.calls("minimap_apply")) do
  if call.frame >= loaded_at then e2e.eq(call.arg, "", "a text after the load") end
end
host.ui_stop()
