-- The demo's whole session (host/demo/session.lua) as the plug-in plays it: every log line
-- in its order and no other, every call into the pak in its order and no other, the quest
-- marker following its compass marker, the finished objective's marker gone for good and
-- the save load emptying the quest text until the second auto-open. The pak watch records
-- the same calls, in the same order, as the stand-in pak itself, none of them raising.
local e2e = require "e2e"
local feed = require "feed"

host.watch_pak()
dofile("session.lua")

-- ---- the log ---------------------------------------------------------------------------
-- Each entry is one line, or several ({...}) that may come in any order among themselves
-- because two threads write them. "^..." is a Lua pattern, anything else the whole line.
local EXPECTED_LOG = {
  "=== BROV Minimap loaded ===",
  "^QZGame%.dll base=%x+$",
  "offset check: Update=ok CallFunction=ok",
  -- the update thread's first line races the start-up thread's hook lines
  { "hook Update ok", "update hook live", "hook CallFunction ok", "hook ObjFinished ok", "armed" },
  "bridge verify: _G.System type=5 ok",
  "pak side: present - the minimap pak is loaded",
  "pushed 0 cfg (pcall=0)",
  "settings saved to daridodadir.cfg (17 bytes)",
  -- the quest text is pushed from the first body frame on, empty until the map is opened;
  -- the log keeps the first eight pushes of a session
  "pushed 0 quest (pcall=0)", "pushed 0 quest (pcall=0)", "pushed 0 quest (pcall=0)", "pushed 0 quest (pcall=0)",
  "pushed 0 quest (pcall=0)", "pushed 0 quest (pcall=0)", "pushed 0 quest (pcall=0)",
  { "map key = 0x4d", "close key = 0x1b" },
  "keybinds: map 0x4d (action map), close 0x1b (action map)",
  "auto-open: injecting map key 'M'",
  "auto-open: feed captured, will close",
  "auto-open: done",
  "objective finished: The Well / Find the bucket",
  "completed -> removed marker The Well:find the bucket",
  "panel key (0x75) pressed -> open",
  "panel key (0x75) pressed -> close",
  "panel key (0x75) pressed -> open",
  "panel key (0x75) pressed -> close",
  "settings saved to daridodadir.cfg (17 bytes)",
  "save loaded -> reset auto-open + quest markers",
  "auto-open: injecting map key 'M'",
  "auto-open: feed captured, will close",
  "auto-open: done",
}

local function matches(line, expected)
  if expected:sub(1, 1) == "^" then return line:match(expected) ~= nil end
  return line == expected
end

local lines = e2e.lines()
local at = 1
for _, entry in ipairs(EXPECTED_LOG) do
  local wanted = type(entry) == "table" and { unpack(entry) } or { entry }
  while #wanted > 0 do
    local line = lines[at]
    e2e.expect(line, "the log ended while it still lacked: " .. table.concat(wanted, " | "))
    local hit
    for k, expected in ipairs(wanted) do
      if matches(line, expected) then hit = k; break end
    end
    e2e.expect(hit, string.format("log line %d is '%s', expected %s", at, line, table.concat(wanted, " | ")))
    table.remove(wanted, hit)
    at = at + 1
  end
end
e2e.expect(at > #lines, "a log line after the session's last expected one: " .. tostring(lines[at]))
e2e.eq(host.read_file("daridodadir.cfg"), "zoom=3;opacity=80", "settings file at the end")

-- ---- the calls into the pak --------------------------------------------------------------
local calls = e2e.calls()
local watched = host.pak_calls()
e2e.eq(#watched, #calls, "calls the pak watch saw against calls the pak recorded")
for i, c in ipairs(calls) do
  local w = watched[i]
  e2e.expect(w.name == c.name and w.arg == c.arg and w.frame == c.frame,
    string.format("call %d: the watch saw %s(%s) on frame %d, the pak %s(%s) on frame %d", i, w.name,
      tostring(w.arg), w.frame, c.name, tostring(c.arg), c.frame))
  e2e.eq(w.status, 0, string.format("status of call %d (%s)", i, c.name))
end

-- The first body frame: the announcement, the settings, the (empty) quest text, the menu state.
local FIRST = { { "minimap_asi", "1" }, { "minimap_loadcfg", "zoom=2;opacity=80" }, { "minimap_apply", "" },
                { "minimap_menu", "0" } }
for i, want in ipairs(FIRST) do
  e2e.expect(calls[i] and calls[i].name == want[1] and calls[i].arg == want[2],
    string.format("call %d is %s(%s), expected %s(%s)", i, calls[i] and calls[i].name or "none",
      tostring(calls[i] and calls[i].arg), want[1], want[2]))
end
e2e.eq(calls[1].frame, calls[4].frame, "frame of the first body's last call")

-- Every call but the marker texts, in order.
local EVENTS = {
  "minimap_asi(1)", "minimap_loadcfg(zoom=2;opacity=80)", "minimap_menu(0)",
  "minimap_menu(1)", "minimap_menu(0)",                                    -- the first auto-open
  "minimap_ui(toggle)", "minimap_ui(down)", "minimap_ui(toggle)",          -- the panel
  "minimap_ui(toggle)", "minimap_ui(right)", "minimap_ui(toggle)",         -- the setting
  "minimap_ack_load()",                                                    -- the save load
  "minimap_menu(1)", "minimap_menu(0)",                                    -- the second auto-open
}
local events = {}
for i, c in ipairs(calls) do
  if c.name ~= "minimap_apply" and c.name ~= "minimap_apply_poi" then
    events[#events + 1] = { text = string.format("%s(%s)", c.name, c.arg or ""), index = i }
  end
end
for i = 1, math.max(#EVENTS, #events) do
  e2e.eq(events[i] and events[i].text, EVENTS[i], "pak call " .. i .. " apart from the marker texts")
end
local map_open = { { events[4].index, events[5].index }, { events[13].index, events[14].index } }
local ack_load = events[12].index

-- The points of interest: the whole world's, only while the map is open, in both openings.
local POIS = "51520.5,830.0,6,Old_Mill,;2300.0,1480.0,6,Harbour,;900.0,1900.0,6,Watchtower_undiscovered,;" ..
             "3100.0,600.0,6,Lighthouse,;2050.0,2450.0,6,Salt_Cave,"
local poi_calls = { 0, 0 }
for i, c in ipairs(calls) do
  if c.name == "minimap_apply_poi" then
    e2e.eq(c.arg, POIS, "point-of-interest text of call " .. i)
    -- the frame that reports the map open may push its first batch just before the report
    local inside
    for k, span in ipairs(map_open) do
      if c.frame >= calls[span[1]].frame and i < span[2] then inside = k end
    end
    e2e.expect(inside, "a point-of-interest text outside a map opening, call " .. i)
    poi_calls[inside] = poi_calls[inside] + 1
  end
end
e2e.expect(poi_calls[1] >= 1 and poi_calls[2] >= 1, "points of interest in each auto-open")

-- The quest texts: empty before the map, then the four quests with the main quest's marker
-- walking north-east with its compass marker, then three once the well's objective is done,
-- empty again after the save load until the map has opened once more.
local FIXED = { ["quest_side_yellow/C"] = { 1180, 1320 }, ["quest_side_blue/H"] = { 2480, 1350 },
                ["quest_activity_orange/L"] = { 2800, 900 } }
local well_gone, last_a, a_moves, texts_with_records = false, nil, 0, 0
for i, c in ipairs(calls) do
  if c.name == "minimap_apply" then
    local records = feed.parse_quest_text(c.arg)
    -- a text pushed in the frame that reports the map closed comes just before that report
    if i < map_open[1][1] or (i > ack_load and i < map_open[2][1]) then
      e2e.eq(c.arg, "", "quest text " .. i .. " while the quest table is empty")
    else
      texts_with_records = texts_with_records + 1
      local ids = {}
      for _, r in ipairs(records) do
        local id = r.icon .. "/" .. r.letter
        ids[#ids + 1] = id
        if FIXED[id] then
          e2e.expect(r.x == FIXED[id][1] and r.y == FIXED[id][2], "a marker without a compass moved: " .. c.arg)
        else
          e2e.eq(id, "quest_main_red/A", "marker of quest text " .. i)
          if last_a then
            e2e.expect(r.x >= last_a.x and r.y <= last_a.y, "the main quest's marker went back: " .. c.arg)
            if r.x > last_a.x then a_moves = a_moves + 1 end
          end
          last_a = r
        end
      end
      local has_well = table.concat(ids, " "):find("quest_side_yellow/C", 1, true) ~= nil
      if not has_well then well_gone = true end
      e2e.expect(not (has_well and well_gone), "the finished objective's marker came back: " .. c.arg)
      e2e.eq(#records, has_well and 4 or 3, "records of quest text " .. i)
      e2e.expect(not (i > ack_load) or not has_well, "the well's marker after the save load: " .. c.arg)
    end
  end
end
e2e.expect(well_gone, "the finished objective's marker never left the quest text")
e2e.expect(a_moves >= 20, "the main quest's marker followed its compass marker only " .. a_moves .. " times")
e2e.expect(texts_with_records >= 100, "only " .. texts_with_records .. " quest texts with records")
