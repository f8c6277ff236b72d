-- What a pak received in a session, in words and as a picture: the summary the demo prints,
-- the pak bench's whole report (errors, time on the game's thread, what to look at) and
-- minimap.svg, all written into the game folder.
local svg = require "minimap_svg"
local M = {}

-- The pak globals the plug-in calls, in the order a session first calls them.
local CALLED = { "minimap_asi", "minimap_loadcfg", "minimap_apply", "minimap_apply_poi", "minimap_menu",
                 "minimap_ui", "minimap_ack_load" }

-- Everything the session left behind. With the pak watch on (the bench, the demo) the calls
-- are the engine's record of them; without it, the stand-in pak's own record.
function M.gather()
  local s = { calls = {}, lookups = {}, log = host.read_file("daridodadir_asi.log") or "",
              cfg = host.read_file("daridodadir.cfg"), watched = host.pak_watching and host.pak_watching() }
  if s.watched then
    s.calls = host.pak_calls()
    s.lookups = host.pak_lookups()
    s.load_error = host.pak_load_error()
  else
    local ok, source = pcall(host.engine, "return pak_calls_source and pak_calls_source() or 'return {}'")
    s.calls = ok and assert(loadstring(source))() or {}
  end
  s.frames = host.frame_number()
  return s
end

-- An error message names its file by the whole path in the game folder, cut to its last
-- characters; "Mods\minimap\..." is what the pak author knows it by.
local function pak_path(message)
  return (tostring(message):gsub("[^%s]*Mods\\minimap\\", "Mods\\minimap\\"))
end

local function plural(n, word) return string.format("%d %s%s", n, word, n == 1 and "" or "s") end

-- A text cut to `width` characters, quoted.
local function quote(text, width)
  if text == nil then return "(no argument)" end
  local shown = text:gsub("\r", "\\r"):gsub("\n", "\\n")
  if #shown > width then shown = shown:sub(1, width - 3) .. "..." end
  return '"' .. shown .. '"'
end

local function by_name(calls)
  local out = {}
  for _, c in ipairs(calls) do
    local g = out[c.name]
    if not g then g = { calls = {}, errors = 0 }; out[c.name] = g end
    g.calls[#g.calls + 1] = c
    g.last = c
    if c.status and c.status ~= 0 then g.errors = g.errors + 1 end
  end
  return out
end

local function names_in_order(groups)
  local out, seen = {}, {}
  for _, name in ipairs(CALLED) do
    if groups[name] then out[#out + 1] = name; seen[name] = true end
  end
  local rest = {}
  for name in pairs(groups) do if not seen[name] then rest[#rest + 1] = name end end
  table.sort(rest)
  for _, name in ipairs(rest) do out[#out + 1] = name end
  return out
end

local function records_note(name, text)
  if name == "minimap_apply" then return " (" .. plural(#svg.parse_records(text), "record") .. ")" end
  if name == "minimap_apply_poi" then return " (" .. plural(#svg.parse_poi(text), "record") .. ")" end
  return ""
end

-- What the pak received: calls per global and the last text of each; the settings on disk.
function M.received(s)
  local groups = by_name(s.calls)
  local out = { "What the pak received (calls per global, the last text of each):" }
  local names = names_in_order(groups)
  if #names == 0 then out[#out + 1] = "  nothing: the plug-in never called the pak" end
  for _, name in ipairs(names) do
    local g = groups[name]
    local last = g.last.arg
    out[#out + 1] = string.format("  %-18s %-10s last %s%s", name, plural(#g.calls, "call"), quote(last, 90),
      last and records_note(name, last) or "")
  end
  local read = {}
  for name, l in pairs(s.lookups or {}) do
    if not groups[name] then read[#read + 1] = string.format("%s (%s, %s)", name, l.last_type, plural(l.count, "look-up")) end
  end
  table.sort(read)
  if #read > 0 then out[#out + 1] = "Globals the plug-in read (type at the last look-up): " .. table.concat(read, ", ") end
  out[#out + 1] = "Settings text on disk (daridodadir.cfg): " .. (s.cfg and quote(s.cfg, 200) or "no file")
  return table.concat(out, "\n")
end

-- Every Lua error the pak raised: one entry per global and message, with the frames it came from.
function M.errors(s)
  local out = { "Lua errors the pak raised:" }
  if s.load_error then
    out[#out + 1] = "  loading the pak (Mods\\minimap\\init.lua): " .. pak_path(s.load_error)
    out[#out + 1] = "    the pak never loaded: none of its globals exist, and the plug-in logs \"pak side: NOT found\""
  end
  local seen, order = {}, {}
  for _, c in ipairs(s.calls) do
    if c.status and c.status ~= 0 then
      local key = c.name .. "\0" .. (c.error or "")
      local e = seen[key]
      if not e then
        e = { name = c.name, error = c.error, where = c.where, first = c.frame, count = 0 }
        seen[key] = e
        order[#order + 1] = e
      end
      e.count = e.count + 1
      e.last = c.frame
    end
  end
  for _, e in ipairs(order) do
    out[#out + 1] = string.format("  %s raised %s, frames %d to %d: %s", e.name, plural(e.count, "time"), e.first, e.last,
      pak_path(e.error or "?"))
    if e.where and e.where ~= "" then out[#out + 1] = "    at " .. e.where end
  end
  if #out == 1 then out[#out + 1] = "  none" end
  return table.concat(out, "\n")
end

local function median(sorted)
  local n = #sorted
  if n % 2 == 1 then return sorted[(n + 1) / 2] end
  return (sorted[n / 2] + sorted[n / 2 + 1]) / 2
end

-- Each pak function's time on the game's thread: calls, median, slowest.
function M.timing(s)
  local out = { "Time on the game's thread per pak function (inside the plug-in's lua_pcall):",
                string.format("  %-18s %7s %12s %12s %12s", "function", "calls", "median", "slowest", "total") }
  local groups = by_name(s.calls)
  for _, name in ipairs(names_in_order(groups)) do
    local times, total = {}, 0
    for _, c in ipairs(groups[name].calls) do times[#times + 1] = c.us; total = total + c.us end
    table.sort(times)
    out[#out + 1] = string.format("  %-18s %7d %9.1f us %9.1f us %9.2f ms", name, #times, median(times), times[#times],
      total / 1000)
  end
  if #out == 2 then out[#out + 1] = "  no calls" end
  return table.concat(out, "\n")
end

local function log_count(log, prefix)
  local n = 0
  for line in log:gmatch("[^\r\n]+") do
    if line:gsub("^%[t%+%d+ms%] ", ""):sub(1, #prefix) == prefix then n = n + 1 end
  end
  return n
end

-- What a pak author should look at, in plain words; each finding is one line.
function M.findings(s)
  local out = {}
  local groups = by_name(s.calls)
  local function say(text) out[#out + 1] = "  - " .. text end
  if s.load_error then say("the pak's init.lua did not load (see the error above): fix it first, nothing else ran") end
  for _, name in ipairs(names_in_order(groups)) do
    local g = groups[name]
    if g.errors > 0 then
      say(string.format("%s raised in %d of its %d calls: the plug-in swallows the error and goes on, so the pak misses what that call carried",
        name, g.errors, #g.calls))
    end
  end
  local lookups = s.lookups or {}
  local fresh = lookups.minimap_freshload
  local acks = groups.minimap_ack_load and #groups.minimap_ack_load.calls or 0
  if fresh and fresh.last_type ~= "nil" then
    say(string.format("minimap_freshload was still set at the end: the plug-in called minimap_ack_load %s and reset the auto-open and the quest markers every frame; set minimap_freshload = nil in minimap_ack_load",
      plural(acks, "time")))
  elseif acks > 1 then
    say(string.format("minimap_ack_load was called %s: the pak cleared minimap_freshload only after several frames", plural(acks, "time")))
  end
  local auto = lookups.minimap_autoopen
  if auto and auto.last_type == "nil" and log_count(s.log, "auto-open: injecting") == 0 then
    say("minimap_autoopen is nil: the plug-in never opened the map by itself, so the points of interest came only when the player opened it (any value but nil turns the auto-open on, false included)")
  end
  if s.watched and not s.load_error then
    for _, name in ipairs(CALLED) do
      local l = lookups[name]
      if l and l.last_type ~= "function" then
        say(string.format("%s is %s, not a function: the plug-in skips it", name, l.last_type))
      end
    end
    local cfg = lookups.minimap_cfg_out
    if cfg and cfg.last_type ~= "string" then
      say("minimap_cfg_out is " .. cfg.last_type .. ", not a string: the settings are never saved")
    end
  end
  if log_count(s.log, "pak side: NOT found") > 0 and not s.load_error then
    say("the plug-in found no function minimap_apply: it reports the pak as missing")
  end
  if #out == 0 then say("nothing: the pak took every call without an error") end
  table.insert(out, 1, "What to look at:")
  return table.concat(out, "\n")
end

-- The quest texts in order and the last point-of-interest text, drawn.
function M.picture(s)
  local quest_texts, poi_text = {}, nil
  for _, c in ipairs(s.calls) do
    if c.name == "minimap_apply" and c.arg then quest_texts[#quest_texts + 1] = { text = c.arg, frame = c.frame } end
    if c.name == "minimap_apply_poi" and c.arg then poi_text = c.arg end
  end
  local pois = #svg.parse_poi(poi_text)
  local last = quest_texts[#quest_texts]
  return svg.draw {
    poi_text = poi_text, quest_texts = quest_texts,
    subtitle = string.format("%s and %s in the last texts (frame %d), trails from %s",
      pois == 1 and "1 point of interest" or pois .. " points of interest",
      plural(last and #svg.parse_records(last.text) or 0, "quest marker"), last and last.frame or 0,
      plural(#quest_texts, "quest text")),
  }
end

-- Writes summary.txt (the demo's), report.txt (the bench's) and minimap.svg; `ending` says
-- how the session ended.
function M.write(ending)
  local s = M.gather()
  local summary = M.received(s)
  host.write_file("summary.txt", summary .. "\n")
  host.write_file("report.txt", table.concat({
    "Session: " .. ending .. string.format(" (%d engine frames)", s.frames),
    summary, M.errors(s), M.timing(s), M.findings(s) }, "\n\n") .. "\n")
  host.write_file("minimap.svg", M.picture(s))
  return s
end

return M
