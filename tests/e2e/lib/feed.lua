-- Helpers for the UI feed scenarios: the marker record texts the pak receives, parsed.
local e2e = require "e2e"
local feed = {}

-- Splits a point-of-interest payload "<count><records>" into its count and records, each
-- record as {x=, y=, kind=, name=, extra=}; fails the scenario on any malformed part.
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
    records[#records + 1] = { x = tonumber(x), y = tonumber(y), kind = kind, name = name, extra = extra }
  end
  return n, records
end

-- Plays frames until the pak has received `n` calls of `name`.
function feed.frames_until_calls(name, n, seconds)
  e2e.frames_until(function() return #e2e.calls(name) >= n end, seconds or 10, n .. " calls of " .. name)
end

return feed
