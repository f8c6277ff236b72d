-- An example minimap pak: it draws the minimap as text into minimap.txt in the game's
-- folder, from the records the DARIDodadir plug-in hands it. It uses every global the
-- plug-in reads or calls (docs/pak-interface.md) and nothing else of the game.
--
-- Try it against the real plug-in without the game:  scripts/pak-bench.sh docs/example-pak
--
-- Panel (F6 by default): up/down choose a row of the legend, left/right zoom out/in. The
-- zoom is the pak's one setting: "zoom=<1..5>", kept by the plug-in in daridodadir.cfg.

local OUT_FILE = "minimap.txt"
local COLUMNS, ROWS = 48, 20

local pois, quests = {}, {}      -- the last records received
local settings = { order = {}, values = {} }
local panel_open, selected, in_menu = false, 1, false
local last_drawing

-- ---- records -------------------------------------------------------------------------

-- "x,y,kind,name,extra" -> a record table, or nil when the text is not one.
local function parse_record(text)
  local x, y, kind, name, extra = text:match("^([^,]*),([^,]*),([^,]*),([^,]*),([^,]*)$")
  if not x then return nil end
  return { x = tonumber(x), y = tonumber(y), kind = tonumber(kind), name = name, extra = extra }
end

local function parse_records(text)
  local out = {}
  if text == "" then return out end
  for record in (text .. ";"):gmatch("([^;]*);") do
    out[#out + 1] = parse_record(record)
  end
  return out
end

-- ---- settings ------------------------------------------------------------------------

-- "key=value;key=value", keys kept in their order so unknown ones survive a save.
local function parse_settings(text)
  local s = { order = {}, values = {} }
  for key, value in (text or ""):gmatch("([^;=]+)=([^;]*)") do
    if s.values[key] == nil then s.order[#s.order + 1] = key end
    s.values[key] = value
  end
  return s
end

local function publish_settings()
  local parts = {}
  for _, key in ipairs(settings.order) do parts[#parts + 1] = key .. "=" .. settings.values[key] end
  minimap_cfg_out = table.concat(parts, ";")  -- the plug-in polls this every 2 s and saves it
end

local function zoom()
  local z = tonumber(settings.values.zoom) or 2
  return math.max(1, math.min(5, z))
end

local function set_zoom(z)
  if settings.values.zoom == nil then settings.order[#settings.order + 1] = "zoom" end
  settings.values.zoom = tostring(math.max(1, math.min(5, z)))
  publish_settings()
end

-- ---- drawing -------------------------------------------------------------------------

-- The map around the middle of every marker: each cell 400/zoom map units wide, twice as tall.
local function draw()
  if in_menu then return end
  local all = {}
  for _, r in ipairs(pois) do all[#all + 1] = r end
  for _, r in ipairs(quests) do all[#all + 1] = r end
  local lines = { string.format("minimap  zoom %d  %d points of interest  %d quest markers%s", zoom(), #pois, #quests,
    panel_open and "  [panel]" or "") }
  if #all > 0 then
    local cx, cy = 0, 0
    for _, r in ipairs(all) do cx, cy = cx + r.x, cy + r.y end
    cx, cy = cx / #all, cy / #all
    local cell = 400 / zoom()
    local grid = {}
    for row = 1, ROWS do grid[row] = {} for col = 1, COLUMNS do grid[row][col] = "." end end
    local function put(r, mark)
      local col = math.floor((r.x - cx) / cell + COLUMNS / 2) + 1
      local row = math.floor((r.y - cy) / (2 * cell) + ROWS / 2) + 1
      if grid[row] and grid[row][col] then grid[row][col] = mark end
    end
    for _, r in ipairs(pois) do put(r, r.name:find("_undiscovered$") and "?" or "*") end
    for _, r in ipairs(quests) do put(r, r.extra ~= "" and r.extra or "Q") end
    for row = 1, ROWS do lines[#lines + 1] = table.concat(grid[row]) end
  end
  for i, r in ipairs(pois) do
    lines[#lines + 1] = string.format("%s * %-28s %7.1f %7.1f", panel_open and i == selected and ">" or " ", r.name, r.x, r.y)
  end
  for _, r in ipairs(quests) do
    lines[#lines + 1] = string.format("  %s %-28s %7.1f %7.1f", r.extra ~= "" and r.extra or "Q", r.name, r.x, r.y)
  end
  local drawing = table.concat(lines, "\n") .. "\n"
  -- The quest text comes about 20 times a second: write only changes. Each write still
  -- costs milliseconds of the game's frame (the bench shows it as the slowest call); a
  -- real pak draws on screen instead.
  if drawing == last_drawing then return end
  last_drawing = drawing
  local f = io.open(OUT_FILE, "w")
  if f then f:write(drawing); f:close() end
end

-- ---- the globals the plug-in calls -----------------------------------------------------

function minimap_asi(flag) end  -- "1": the plug-in is there

function minimap_loadcfg(text)
  settings = parse_settings(text)
  publish_settings()
end

-- The quest markers: "x,y,1,quest_<kind>_<colour>,<letter>" joined by ";", no count.
function minimap_apply(text)
  quests = parse_records(text)
  draw()
end

-- The points of interest: the record count straight in front of "x,y,6,<name>," records.
-- Names hold no ";", so the count is the number of ";" plus one.
function minimap_apply_poi(text)
  local n = 1
  for _ in text:gmatch(";") do n = n + 1 end
  local count = tostring(n)
  if text:sub(1, #count) ~= count then return end
  pois = parse_records(text:sub(#count + 1))
  selected = math.min(selected, math.max(#pois, 1))
  draw()
end

function minimap_menu(open)  -- "1" while a menu or the game's map is shown
  in_menu = open == "1"
  draw()
end

function minimap_ui(command)
  if command == "toggle" then
    panel_open = not panel_open
  elseif command == "up" then
    selected = math.max(1, selected - 1)
  elseif command == "down" then
    selected = math.min(math.max(#pois, 1), selected + 1)
  elseif command == "left" then
    set_zoom(zoom() - 1)
  elseif command == "right" then
    set_zoom(zoom() + 1)
  end
  draw()
end

-- A save was loaded: the markers of the old game are gone; clear the flag or the plug-in
-- resets and calls this again every frame.
function minimap_ack_load()
  pois, quests = {}, {}
  minimap_freshload = nil
  draw()
end

minimap_ingame = true    -- the player is in the game (a real pak sets this once its HUD is up)
minimap_autoopen = true  -- let the plug-in open the game's map once for the points of interest
publish_settings()
