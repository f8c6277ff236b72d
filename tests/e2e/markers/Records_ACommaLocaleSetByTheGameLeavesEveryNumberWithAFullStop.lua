-- The game sets a locale with a decimal comma in the C runtime it shares with the plug-in
-- (a German Windows), before it loads the plug-in. Every point-of-interest payload and
-- quest text the pak receives still writes its numbers with a full stop, rounded from the
-- exact value with ties to even (0.25 gives 0.2, 0.75 gives 0.8, 8999.25 gives 8999.2).
local e2e = require "e2e"
local feed = require "feed"
e2e.eq(host.set_locale("German_Germany.1252"), "German_Germany.1252", "the locale the game set")
e2e.eq(string.format("%.1f", 0.5), "0,5", "one half as the shared C runtime writes it now")
e2e.start()
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)

host.world_poi(1520.5, 830, "Old Mill", 0)
host.world_poi(0.25, 0.75, "Tie", 1)
host.world_poi(-12.5, 8999.25, "", 0)
host.world_quest{ key = "Red Road:reach the gate", objective = "Reach the gate", label = "Main", class = 0,
                  number = 28, x = 700.25, y = 800.75 }
host.ui_start(16)
host.show("map")
feed.frames_until_calls("minimap_apply_poi", 1)
host.show(nil)
local function quest_text_with_record()
  for _, call in ipairs(e2e.calls("minimap_apply")) do
    if call.arg ~= "" then return true end
  end
  return false
end
e2e.frames_until(quest_text_with_record, 60, "a quest text with its record")
e2e.frames_for(300)
-- Two texts with the record at least, however slowly a loaded machine runs the frames.
local function texts_with_record()
  local n = 0
  for _, call in ipairs(e2e.calls("minimap_apply")) do
    if call.arg ~= "" then n = n + 1 end
  end
  return n
end
e2e.frames_until(function() return texts_with_record() >= 2 end, 60, "two quest texts with the record")
host.ui_stop()

local payloads, texts = e2e.calls("minimap_apply_poi"), 0
for _, call in ipairs(payloads) do
  e2e.eq(call.arg, "31520.5,830.0,6,Old_Mill,;0.2,0.8,6,Tie_undiscovered,;-12.5,8999.2,6,Poi,", "a payload")
end
for _, call in ipairs(e2e.calls("minimap_apply")) do
  if call.arg ~= "" then
    texts = texts + 1
    e2e.eq(call.arg, "700.2,800.8,1,quest_main_red,C", "a quest text")
  end
end
e2e.expect(texts >= 2, texts .. " quest texts with the record")
e2e.eq(host.ui_bad_answers(), 0, "UI calls whose answer did not come back")
