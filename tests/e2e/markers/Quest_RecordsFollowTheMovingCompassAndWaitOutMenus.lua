-- In the world the pak gets the quest text every 50 ms or so: empty while the table is,
-- then, once the map has given the quest markers, every record at the live position of
-- its compass marker, which the engine moves a little every tick. The open map and a menu
-- screen hold the text off; back in the world it comes again.
local e2e = require "e2e"
local feed = require "feed"
e2e.start()
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)

host.world_quest{ key = "Red Road:reach the gate", objective = "Reach the gate", label = "Main", class = 0,
                  number = 28, x = 1520.5, y = 830, step_y = -0.25 }
host.world_quest{ key = "The Well:find the bucket", objective = "Find the bucket", label = "Side", class = 1,
                  number = 2, x = 700, y = 800, step_x = 0.5 }
host.ui_start(16)
feed.frames_until_calls("minimap_apply", 3)
for _, call in ipairs(e2e.calls("minimap_apply")) do e2e.eq(call.arg, "", "the text of an empty table") end
e2e.eq(feed.pushed_counts("quest")[1], 0, "count of the first text")

-- At least 50 ms between two texts: from the start of the frame of one to the end of the
-- frame of the next. A second of frames, and on until five texts came in timed frames,
-- however slowly a loaded machine runs them.
local started, ended = {}, {}
local first_timed, since = host.frame_number() + 1, host.tick()
local function timed_frame()
  started[host.frame_number() + 1] = host.tick()
  host.frame()
  ended[host.frame_number()] = host.tick()
end
local function texts_in_timed_frames()
  local n = 0
  for _, call in ipairs(e2e.calls("minimap_apply")) do
    if call.frame >= first_timed then n = n + 1 end
  end
  return n
end
e2e.frames_for(1000, timed_frame)
e2e.frames_until(function() return texts_in_timed_frames() >= 5 end, 60, "five texts in the world", timed_frame)
local world, timed = e2e.calls("minimap_apply"), 0
for i = 2, #world do
  local a, b = world[i - 1].frame, world[i].frame
  if started[a] and ended[b] then
    timed = timed + 1
    e2e.expect(ended[b] - started[a] >= 50, string.format("texts in frames %d and %d, %d ms apart", a, b, ended[b] - started[a]))
  end
end
e2e.expect(timed >= 4, "texts timed: " .. timed)

-- A menu fed again and again: no text from the frame it is reported on.
local function under(screen, menu_reports)
  host.show(screen)
  feed.frames_until_calls("minimap_menu", menu_reports)
  local held = #e2e.calls("minimap_apply")
  e2e.frames_for(600)
  e2e.eq(#e2e.calls("minimap_apply"), held, "quest texts while " .. screen .. " is shown")
  return held
end
under("map", 2)  -- the map's quest layer fills the table meanwhile
e2e.expect(host.ui_batches("QuestMarkers") >= 1, "the open map fed its quest layer")
host.show(nil)
feed.frames_until_calls("minimap_menu", 3)
local closed_at = #e2e.calls("minimap_apply")

-- Every text since: both records in the engine's order, each where its compass marker is.
local texts, road, well
local function read_texts()
  texts, road, well = e2e.calls("minimap_apply"), {}, {}
  for i = closed_at + 1, #texts do
    local records = feed.parse_quest_text(texts[i].arg)
    e2e.eq(#records, 2, "records in text " .. i .. ": " .. texts[i].arg)
    e2e.eq(records[1].icon .. "," .. records[1].letter, "quest_main_red,C", "first record")
    e2e.eq(records[2].icon .. "," .. records[2].letter, "quest_side_yellow,C", "second record")
    road[#road + 1], well[#well + 1] = records[1], records[2]
  end
end
-- Two seconds of frames, and on until eight texts came and the engine moved both markers
-- far enough to see (it moves them once per tick of its UI thread, which a loaded machine
-- runs less often).
e2e.frames_for(2000)
e2e.frames_until(function()
  read_texts()
  return #texts >= closed_at + 8 and well[#well].x - well[1].x >= 10 and road[1].y - road[#road].y >= 5
end, 60, "eight texts with both markers moved")
for i = 2, #well do
  e2e.eq(road[i].x, 1520.5, "the road's x, which its compass marker keeps")
  e2e.expect(road[i].y <= road[i - 1].y, "the road's marker went back up: " .. road[i - 1].y .. " then " .. road[i].y)
  e2e.eq(well[i].y, 800, "the well's y, which its compass marker keeps")
  e2e.expect(well[i].x >= well[i - 1].x, "the well's marker went back: " .. well[i - 1].x .. " then " .. well[i].x)
end

local held = under("Items", 4)
host.show(nil)
feed.frames_until_calls("minimap_apply", held + 1)
host.ui_stop()
e2e.eq(host.ui_bad_answers(), 0, "UI calls whose answer did not come back")
