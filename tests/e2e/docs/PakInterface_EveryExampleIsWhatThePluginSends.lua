-- docs/pak-interface.md shows pak authors example texts, each in a block after a line
-- "<!-- example: <name> -->". This plays the situation each example describes and checks
-- the block against what the plug-in really sent: the first frame's calls, the
-- point-of-interest and quest texts, the settings file, the panel commands and the log
-- lines of a misbehaving pak. An example the document adds must be known here.
local e2e = require "e2e"

-- ---- the examples, read out of the document ------------------------------------------------
local doc = assert(host.read_file("pak-interface.md"), "pak-interface.md was not copied beside the game")
local examples, names = {}, {}
for name, body in doc:gsub("\r\n", "\n"):gmatch("<!%-%- example: ([%w%-]+) %-%->\n```[^\n]*\n(.-)\n```") do
  e2e.expect(not examples[name], "two examples named " .. name)
  examples[name] = body
  names[#names + 1] = name
end
local KNOWN = { "first-calls", "poi", "quest", "settings-file", "ui", "log-pak-error", "log-fresh-load" }
e2e.eq(table.concat(names, " "), table.concat(KNOWN, " "), "examples in the document")

-- ---- the situation: the world, the settings and a pak that first raises ------------------------
e2e.start({ files = { ["daridodadir.cfg"] = "zoom=2;opacity=80" } })
host.world_poi(1520.5, 830, "Old Mill", 0)
host.world_poi(300, 400, "Harbour", 1)
host.world_poi(-12.5, 8000, "Cave;North,Gate", 0)
host.world_quest{ key = "The Well:find the bucket", objective = "Find the bucket", label = "Side", class = 1,
                  number = 2, x = 700, y = 800 }
host.world_quest{ key = "The Wharf:catch a pike", objective = "Catch a pike", label = "Contest", class = 3,
                  number = 100000, x = 2480, y = 1350 }
-- minimap_apply records its call and then raises, until the pak is "fixed" below.
host.engine([[
  local record = minimap_apply
  function minimap_apply(text)
    record(text)
    if not pak_fixed then local nothing; return nothing.field end
  end]])

e2e.frames_until_line("bridge verify: _G.System type=5 ok", 30)
host.frames(5)
host.engine("pak_fixed = true")

-- The first frame's calls.
local function transcript(calls)
  local out = {}
  for _, c in ipairs(calls) do out[#out + 1] = string.format('%s(%s)', c.name, c.arg and string.format("%q", c.arg) or "") end
  return table.concat(out, "\n")
end
local calls = e2e.calls()
e2e.eq(transcript({ calls[1], calls[2], calls[3], calls[4] }), examples["first-calls"], "example first-calls")
e2e.eq(calls[4].frame, calls[1].frame, "the first-calls example's calls all in the first frame")

-- The map opens: the points of interest and the quest markers; back in the world, the quest text.
host.ui_start(16)
host.show("map")
e2e.frames_until(function() return #e2e.calls("minimap_apply_poi") >= 1 end, 10, "the points of interest")
host.show(nil)
local function last_quest_text()
  local apply = e2e.calls("minimap_apply")
  return apply[#apply].arg
end
e2e.frames_until(function() return last_quest_text() ~= "" end, 10, "a quest text with records")
host.ui_stop()
local poi = e2e.calls("minimap_apply_poi")
e2e.eq(poi[#poi].arg, examples.poi, "example poi")
e2e.eq(last_quest_text(), examples.quest, "example quest")

-- The panel: F6, down arrow, F6.
local function tap(vk)
  host.key(vk, true); host.frames(3)
  host.key(vk, false); host.frames(3)
end
tap(0x75); tap(0x28); tap(0x75)
e2e.eq(transcript(e2e.calls("minimap_ui")), examples.ui, "example ui")

-- The player zooms in: the pak's settings text changes and reaches the file.
host.engine('minimap_cfg_out = "zoom=3;opacity=80"')
e2e.frames_until(function() return e2e.count("settings saved to daridodadir.cfg (17 bytes)") == 2 end, 5, "the save")
e2e.eq(host.read_file("daridodadir.cfg"), examples["settings-file"], "example settings-file")

-- A save load, acknowledged by the stand-in pak in the same frame.
host.engine("minimap_freshload = true")
e2e.frames_until_line("save loaded -> reset auto-open + quest markers", 5)

-- Each line of a log example is a line of the log.
for _, name in ipairs({ "log-pak-error", "log-fresh-load" }) do
  for line in (examples[name] .. "\n"):gmatch("([^\n]*)\n") do
    e2e.expect(e2e.has_line(line), "example " .. name .. ": the log has no line '" .. line .. "'")
  end
end
