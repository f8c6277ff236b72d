-- Helpers for the UI feed scenarios: the marker record texts the pak receives, parsed.
local e2e = require "e2e"
local feed = {}

-- Splits a point-of-interest payload "<count><records>" into its count and records, each
-- record as {x=, y=, kind=, name=, extra=, position = "x,y" as sent}; fails the scenario on
-- any malformed part.
-- Names never hold a ";", so the records are the payload's ";"-separated parts, and the
-- count in front of the first one must be their number.
function feed.parse_poi_payload(payload)
  local n = 1
  for _ in payload:gmatch(";") do n = n + 1 end
  local prefix = tostring(n)
  e2e.expect(payload:sub(1, #prefix) == prefix, "count prefix does not match " .. n .. " records: " .. payload)
  local records = {}
  for record in (payload:sub(#prefix + 1) .. ";"):gmatch("([^;]*);") do
    local x, y, kind, name, extra = record:match("^([^,]*),([^,]*),([^,]*),([^,]*),([^,]*)$")
    e2e.expect(x, "a record without five fields: '" .. record .. "' in " .. payload)
    e2e.expect(x:match("^%-?%d+%.%d$") and y:match("^%-?%d+%.%d$"), "coordinates not numbers with one decimal: " .. record)
    records[#records + 1] = { x = tonumber(x), y = tonumber(y), kind = kind, name = name, extra = extra,
                              position = x .. "," .. y }
  end
  return n, records
end

-- Splits a quest text "<record>;<record>..." (no count in front) into its records, each as
-- {x=, y=, icon=, letter=}; fails the scenario on any malformed part. An empty text has none.
function feed.parse_quest_text(text)
  local records = {}
  if text == "" then return records end
  for record in (text .. ";"):gmatch("([^;]*);") do
    local x, y, kind, icon, letter = record:match("^([^,]*),([^,]*),([^,]*),([^,]*),([^,]*)$")
    e2e.expect(x, "a record without five fields: '" .. record .. "' in " .. text)
    e2e.expect(x:match("^%-?%d+%.%d$") and y:match("^%-?%d+%.%d$"), "coordinates not numbers with one decimal: " .. record)
    e2e.eq(kind, "1", "kind of a quest record")
    e2e.expect(icon:match("^quest_%l+_%l+$"), "an icon that is not quest_<kind>_<colour>: " .. record)
    e2e.expect(letter:match("^%u?$"), "a letter that is not one capital or none: " .. record)
    local px, py = tonumber(x), tonumber(y)
    e2e.expect(px > -200 and px < 9000 and py > -200 and py < 9000, "a position off the map: " .. record)
    records[#records + 1] = { x = px, y = py, icon = icon, letter = letter }
  end
  return records
end

-- The counts of the "pushed <n> <tag> (pcall=0)" log lines of one tag, in order (the
-- first eight pushes of a session are logged, whatever their tag).
function feed.pushed_counts(tag)
  local counts = {}
  for _, line in ipairs(e2e.lines()) do
    local n = line:match("^pushed (%d+) " .. tag .. " %(pcall=0%)$")
    if n then counts[#counts + 1] = tonumber(n) end
  end
  return counts
end

-- Plays frames until the pak has received `n` calls of `name`.
function feed.frames_until_calls(name, n, seconds)
  e2e.frames_until(function() return #e2e.calls(name) >= n end, seconds or 60, n .. " calls of " .. name)
end

return feed
