-- Draws the minimap as a pak would, from the record texts the pak received: the last
-- point-of-interest text as labelled symbols, the last quest text as icons coloured by
-- their class with their letter, and each quest marker's trail through all the quest
-- texts of the session. Plain Lua 5.1, no library: a pak author can take the parsers.
local M = {}

-- ---- parsing, as a pak parses ---------------------------------------------------------

-- One record "x,y,kind,name,extra" -> {x=, y=, kind=, name=, extra=}, or nil when malformed.
function M.parse_record(record)
  local x, y, kind, name, extra = record:match("^([^,]*),([^,]*),([^,]*),([^,]*),([^,]*)$")
  if not x or not tonumber(x) or not tonumber(y) then return nil end
  return { x = tonumber(x), y = tonumber(y), kind = tonumber(kind), name = name, extra = extra }
end

-- Records joined by ";" (no count in front: the quest text) -> list of records.
function M.parse_records(text)
  local out = {}
  if not text or text == "" then return out end
  for record in (text .. ";"):gmatch("([^;]*);") do
    out[#out + 1] = M.parse_record(record)
  end
  return out
end

-- The point-of-interest text: the record count written straight before the first record
-- ("3" then "1520.5,830.0,..." gives "31520.5,830.0,..."). Names never hold ";", so the
-- count is the number of ";" plus one, and its digits are what to strip.
function M.parse_poi(payload)
  if not payload or payload == "" then return {} end
  local n = 1
  for _ in payload:gmatch(";") do n = n + 1 end
  local prefix = tostring(n)
  if payload:sub(1, #prefix) ~= prefix then return {} end
  return M.parse_records(payload:sub(#prefix + 1))
end

-- A quest record's icon "quest_<kind>_<colour>" -> kind, colour.
function M.icon_parts(icon)
  local kind, colour = (icon or ""):match("^quest_(%l+)_(%l+)$")
  return kind or "?", colour or "none"
end

-- ---- drawing ----------------------------------------------------------------------------

local COLOURS = { red = "#d7301f", yellow = "#e8b600", blue = "#2b6cc4", orange = "#f07d16", pink = "#e0529c",
                  violet = "#7b4fc9", none = "#7a7a7a" }
local W, H = 1000, 700
local MAP = { x = 20, y = 70, w = 640, h = 600 }

local function esc(text)
  return (tostring(text):gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"):gsub('"', "&quot;"))
end

local function fmt(pattern, ...) return string.format(pattern, ...) end

-- A round length of map units near `span`: 1, 2 or 5 times a power of ten.
local function nice(span)
  local power = 10 ^ math.floor(math.log10(math.max(span, 1e-9)))
  for _, m in ipairs({ 1, 2, 5, 10 }) do
    if m * power >= span then return m * power end
  end
  return 10 * power
end

-- The quest texts in order -> one trail per marker (its icon and letter), each a list of
-- {x=, y=, frame=}, with the frame of the last text that still had it.
local function trails(quest_texts)
  local by_id, order = {}, {}
  for _, q in ipairs(quest_texts) do
    local seen = {}
    for _, r in ipairs(M.parse_records(q.text)) do
      local id = r.name .. "/" .. r.extra
      seen[id] = (seen[id] or 0) + 1
      if seen[id] == 1 then
        local t = by_id[id]
        if not t then
          t = { id = id, icon = r.name, letter = r.extra, points = {} }
          by_id[id] = t
          order[#order + 1] = t
        end
        local last = t.points[#t.points]
        if not last or last.x ~= r.x or last.y ~= r.y then
          t.points[#t.points + 1] = { x = r.x, y = r.y, frame = q.frame }
        end
        t.last_frame = q.frame
      end
    end
  end
  return order
end

local function path_length(points)
  local length = 0
  for i = 2, #points do
    length = length + math.sqrt((points[i].x - points[i - 1].x) ^ 2 + (points[i].y - points[i - 1].y) ^ 2)
  end
  return length
end

-- `view`: { poi_text =, quest_texts = {{text=, frame=}, ...}, title =, subtitle = }.
-- Returns the SVG text.
function M.draw(view)
  local pois = M.parse_poi(view.poi_text)
  local last_quest = view.quest_texts[#view.quest_texts]
  local quests = M.parse_records(last_quest and last_quest.text)
  local paths = trails(view.quest_texts)
  local current = {}
  for _, r in ipairs(quests) do current[r.name .. "/" .. r.extra] = true end

  -- The map's extent: everything drawn, with a margin; one scale for x and y.
  local x0, y0, x1, y1 = math.huge, math.huge, -math.huge, -math.huge
  local function cover(x, y) x0, y0, x1, y1 = math.min(x0, x), math.min(y0, y), math.max(x1, x), math.max(y1, y) end
  for _, p in ipairs(pois) do cover(p.x, p.y) end
  for _, t in ipairs(paths) do for _, p in ipairs(t.points) do cover(p.x, p.y) end end
  if x0 == math.huge then x0, y0, x1, y1 = 0, 0, 1000, 1000 end
  local span = math.max(x1 - x0, y1 - y0, 200)
  local cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
  local half = span * 0.62
  local scale = math.min(MAP.w, MAP.h) / (2 * half)
  local ox = MAP.x + MAP.w / 2 - cx * scale
  local oy = MAP.y + MAP.h / 2 - cy * scale
  local function sx(x) return ox + x * scale end
  local function sy(y) return oy + y * scale end  -- map y grows to the south: north is up

  local out = {}
  local function add(...) out[#out + 1] = fmt(...) end
  add('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" font-family="DejaVu Sans, sans-serif">', W, H, W, H)
  add('<rect width="%d" height="%d" fill="#ffffff"/>', W, H)
  add('<text x="20" y="32" font-size="20" font-weight="bold" fill="#222">%s</text>', esc(view.title or "The minimap as the pak received it"))
  add('<text x="20" y="54" font-size="13" fill="#555">%s</text>', esc(view.subtitle or ""))
  add('<clipPath id="map"><rect x="%d" y="%d" width="%d" height="%d"/></clipPath>', MAP.x, MAP.y, MAP.w, MAP.h)
  add('<rect x="%d" y="%d" width="%d" height="%d" fill="#f3efe2" stroke="#8c8472" stroke-width="1.5"/>', MAP.x, MAP.y, MAP.w, MAP.h)

  -- Grid with map coordinates.
  local step = nice(2 * half / 6)
  add('<g clip-path="url(#map)" stroke="#ddd6c3" stroke-width="1">')
  for gx = math.ceil((cx - half) / step) * step, cx + half, step do add('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d"/>', sx(gx), MAP.y, sx(gx), MAP.y + MAP.h) end
  for gy = math.ceil((cy - half) / step) * step, cy + half, step do add('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f"/>', MAP.x, sy(gy), MAP.x + MAP.w, sy(gy)) end
  add('</g>')
  add('<g font-size="10" fill="#8c8472">')
  for gx = math.ceil((cx - half) / step) * step, cx + half, step do
    if sx(gx) > MAP.x + 25 and sx(gx) < MAP.x + MAP.w - 25 then add('<text x="%.1f" y="%d" text-anchor="middle">x %g</text>', sx(gx), MAP.y + MAP.h - 4, gx) end
  end
  for gy = math.ceil((cy - half) / step) * step, cy + half, step do
    if sy(gy) > MAP.y + 15 and sy(gy) < MAP.y + MAP.h - 15 then add('<text x="%d" y="%.1f">y %g</text>', MAP.x + 4, sy(gy) - 3, gy) end
  end
  add('</g>')

  -- Trails: where each quest marker went during the session.
  add('<g clip-path="url(#map)" fill="none" stroke-width="2.5" stroke-dasharray="6 4" stroke-linecap="round">')
  for _, t in ipairs(paths) do
    if #t.points > 1 then
      local _, colour = M.icon_parts(t.icon)
      local coords = {}
      for _, p in ipairs(t.points) do coords[#coords + 1] = fmt("%.1f,%.1f", sx(p.x), sy(p.y)) end
      add('<polyline points="%s" stroke="%s" opacity="0.7"/>', table.concat(coords, " "), COLOURS[colour] or COLOURS.none)
      add('<circle cx="%.1f" cy="%.1f" r="4" fill="%s" stroke="none" opacity="0.7"/>', sx(t.points[1].x), sy(t.points[1].y), COLOURS[colour] or COLOURS.none)
    end
  end
  add('</g>')

  -- Points of interest: a diamond and the name; an undiscovered one hollow, with a "?".
  add('<g clip-path="url(#map)" font-size="13">')
  for _, p in ipairs(pois) do
    local name, undiscovered = p.name:gsub("_undiscovered$", "")
    name = name:gsub("_", " ")
    local x, y = sx(p.x), sy(p.y)
    add('<path d="M %.1f %.1f l 8 8 l -8 8 l -8 -8 z" fill="%s" stroke="#2f3e46" stroke-width="2"/>', x, y - 8,
      undiscovered > 0 and "#f3efe2" or "#2f3e46")
    local left = x > MAP.x + MAP.w - 130  -- near the right edge the name goes on the left
    add('<text x="%.1f" y="%.1f" fill="%s"%s%s>%s</text>', left and x - 12 or x + 12, y + 5,
      undiscovered > 0 and "#7a7a7a" or "#1d2b33", undiscovered > 0 and ' font-style="italic"' or "",
      left and ' text-anchor="end"' or "", esc(undiscovered > 0 and name .. " ?" or name))
  end
  add('</g>')

  -- Quest markers: where the last quest text puts them; one that left the text is a faded cross.
  add('<g clip-path="url(#map)" font-size="13" font-weight="bold" text-anchor="middle">')
  for _, t in ipairs(paths) do
    if not current[t.id] then
      local p = t.points[#t.points]
      local _, colour = M.icon_parts(t.icon)
      add('<g opacity="0.45" stroke="%s" stroke-width="3"><line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f"/><line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f"/></g>',
        COLOURS[colour] or COLOURS.none, sx(p.x) - 8, sy(p.y) - 8, sx(p.x) + 8, sy(p.y) + 8, sx(p.x) - 8, sy(p.y) + 8, sx(p.x) + 8, sy(p.y) - 8)
    end
  end
  for _, r in ipairs(quests) do
    local kind, colour = M.icon_parts(r.name)
    local x, y = sx(r.x), sy(r.y)
    if kind == "main" then add('<circle cx="%.1f" cy="%.1f" r="17" fill="none" stroke="%s" stroke-width="2"/>', x, y, COLOURS[colour] or COLOURS.none) end
    add('<circle cx="%.1f" cy="%.1f" r="13" fill="%s" stroke="#222" stroke-width="1.5"/>', x, y, COLOURS[colour] or COLOURS.none)
    add('<text x="%.1f" y="%.1f" fill="#fff">%s</text>', x, y + 5, esc(r.extra ~= "" and r.extra or "?"))
  end
  add('</g>')

  -- Scale bar and north.
  local bar = nice(2 * half / 5)
  local bx, by = MAP.x + 20, MAP.y + MAP.h - 30
  add('<g stroke="#222" stroke-width="2"><line x1="%d" y1="%d" x2="%.1f" y2="%d"/><line x1="%d" y1="%d" x2="%d" y2="%d"/><line x1="%.1f" y1="%d" x2="%.1f" y2="%d"/></g>',
    bx, by, bx + bar * scale, by, bx, by - 5, bx, by + 5, bx + bar * scale, by - 5, bx + bar * scale, by + 5)
  add('<text x="%.1f" y="%d" font-size="12" text-anchor="middle" fill="#222">%g map units</text>', bx + bar * scale / 2, by - 8, bar)
  local nx, ny = MAP.x + MAP.w - 30, MAP.y + 20
  add('<path d="M %d %d l 10 28 l -10 -7 l -10 7 z" fill="#222"/>', nx, ny)
  add('<text x="%d" y="%d" font-size="14" font-weight="bold" text-anchor="middle" fill="#222">N</text>', nx, ny + 44)

  -- Legend.
  local lx, ly = MAP.x + MAP.w + 25, MAP.y + 10
  local function line(size, colour, text, bold)
    add('<text x="%d" y="%d" font-size="%d" fill="%s"%s>%s</text>', lx, ly, size, colour, bold and ' font-weight="bold"' or "", esc(text))
    ly = ly + size + 7
  end
  line(15, "#222", fmt("Points of interest (%d)", #pois), true)
  for i, p in ipairs(pois) do
    if i > 8 then line(12, "#555", fmt("... and %d more", #pois - 8)); break end
    line(12, "#333", fmt("%s  (%.1f, %.1f)", p.name, p.x, p.y))
  end
  ly = ly + 10
  line(15, "#222", fmt("Quest markers (%d)", #quests), true)
  for _, t in ipairs(paths) do
    local kind, colour = M.icon_parts(t.icon)
    local last = t.points[#t.points]
    add('<circle cx="%d" cy="%d" r="8" fill="%s" stroke="#222"/>', lx + 8, ly - 4, COLOURS[colour] or COLOURS.none)
    add('<text x="%d" y="%d" font-size="10" font-weight="bold" fill="#fff" text-anchor="middle">%s</text>', lx + 8, ly, esc(t.letter ~= "" and t.letter or "?"))
    lx = lx + 22
    line(12, "#333", fmt("%s  %s %s", t.letter ~= "" and t.letter or "-", kind, colour), true)
    local moved = path_length(t.points)
    line(11, "#555", current[t.id] and fmt("at (%.1f, %.1f)%s", last.x, last.y, moved > 0 and fmt(", moved %.0f units", moved) or "")
      or fmt("gone after frame %d (objective finished)", t.last_frame))
    lx = lx - 22
  end
  ly = ly + 10
  line(11, "#555", "dashed: a marker's path with its compass marker")
  line(11, "#555", "hollow diamond: not discovered yet")
  line(11, "#555", "cross: a marker the pak no longer gets")
  add('</svg>')
  return table.concat(out, "\n") .. "\n"
end

return M
