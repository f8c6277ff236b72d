-- Helpers for end-to-end scenarios: they run inside game.exe (the stand-in game) and
-- steer it through the `host` table. A failed expectation raises an error, which ends
-- the scenario with exit code 1 and prints the plug-in's log.
local e2e = {}

-- Loads the plug-in and the engine in the given order ("plugin_first" by default).
function e2e.start(options)
  options = options or {}
  for name, text in pairs(options.files or {}) do host.write_file(name, text) end
  if options.order == "engine_first" then
    host.load_engine()
    host.load_plugin()
  else
    host.load_plugin()
    host.load_engine()
  end
end

function e2e.log()
  return host.read_file("daridodadir_asi.log") or ""
end

-- The log's lines without their "[t+Nms] " prefix; `raw` keeps it.
function e2e.lines(raw)
  local out = {}
  for line in (e2e.log():gsub("\r\n", "\n")):gmatch("([^\n]*)\n") do
    out[#out + 1] = raw and line or (line:gsub("^%[t%+%d+ms%] ", ""))
  end
  return out
end

function e2e.count(text)
  local n = 0
  for _, line in ipairs(e2e.lines()) do if line == text then n = n + 1 end end
  return n
end

function e2e.has_line(text) return e2e.count(text) > 0 end

function e2e.count_prefix(prefix)
  local n = 0
  for _, line in ipairs(e2e.lines()) do if line:sub(1, #prefix) == prefix then n = n + 1 end end
  return n
end

-- Index of the first line equal to `text` (or matching the Lua pattern `text` when `pattern` is set).
function e2e.find(text, pattern)
  for i, line in ipairs(e2e.lines()) do
    if (pattern and line:match(text)) or line == text then return i end
  end
end

-- The `[t+<ms>ms]` stamp of the first line that starts with `prefix`.
function e2e.stamp(prefix)
  for _, line in ipairs(e2e.lines(true)) do
    local ms, text = line:match("^%[t%+(%d+)ms%] (.*)$")
    if text and text:sub(1, #prefix) == prefix then return tonumber(ms) end
  end
  e2e.fail("no log line starting with '" .. prefix .. "'")
end

-- The first line starting with `to` comes at least `at_least` ms, and less than
-- `below` ms, after the first line starting with `from`.
function e2e.expect_pause(from, to, at_least, below)
  local pause = e2e.stamp(to) - e2e.stamp(from)
  e2e.expect(pause >= at_least and pause < below,
    string.format("'%s' came %d ms after '%s', expected %d to %d ms", to, pause, from, at_least, below))
end

function e2e.fail(message)
  error(message .. "\n--- plug-in log ---\n" .. e2e.log(), 2)
end

function e2e.expect(condition, message)
  if not condition then e2e.fail(message) end
end

function e2e.eq(actual, expected, what)
  if actual ~= expected then
    e2e.fail(string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual)))
  end
end

-- Runs frames until `done()` is true; fails after `seconds`.
function e2e.frames_until(done, seconds, what)
  local deadline = host.tick() + seconds * 1000
  while not done() do
    if host.tick() > deadline then e2e.fail("timed out waiting for " .. what) end
    host.frame()
  end
end

-- Runs frames for `ms` milliseconds; `frame(i)` (host.frame by default) plays the i-th.
-- Returns how many were played and how long the slowest took (ms).
function e2e.frames_for(ms, frame)
  frame = frame or host.frame
  local deadline, i, slowest = host.tick() + ms, 0, 0
  while host.tick() < deadline do
    i = i + 1
    local before = host.tick()
    frame(i)
    slowest = math.max(slowest, host.tick() - before)
  end
  return i, slowest
end

-- A frame in which the engine also calls CallFunction and ObjFinished: each of the three
-- fails unless the engine's own answer comes back through whatever hooks them.
function e2e.busy_frame(i)
  host.frame()
  host.call_function(i % 2 == 0 and "CompassMarkers" or "Items")
  host.obj_finished()
end

-- Runs frames until the log holds the line `text`.
function e2e.frames_until_line(text, seconds)
  e2e.frames_until(function() return e2e.has_line(text) end, seconds or 60, "log line '" .. text .. "'")
end

-- Waits without frames (before the engine exists) until the log holds `text`.
function e2e.sleep_until_line(text, seconds)
  local deadline = host.tick() + (seconds or 60) * 1000
  while not e2e.has_line(text) do
    if host.tick() > deadline then e2e.fail("timed out waiting for log line '" .. text .. "'") end
    host.sleep(50)
  end
end

-- The pak's recorded calls, optionally only those of one global.
function e2e.calls(name)
  local all = assert(loadstring(host.engine("return pak_calls_source()")))()
  if not name then return all end
  local out = {}
  for _, c in ipairs(all) do if c.name == name then out[#out + 1] = c end end
  return out
end

return e2e
