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

-- A log line's "[t+Nms] " stamp as a number and the text after it; nil and the whole
-- line for a line without a stamp.
function e2e.split_stamp(line)
  local ms, text = line:match("^%[t%+(%d+)ms%] (.*)$")
  if not text then return nil, line end
  return tonumber(ms), text
end

-- The log's lines without their "[t+Nms] " prefix; `raw` keeps it.
function e2e.lines(raw)
  local out = {}
  for line in (e2e.log():gsub("\r\n", "\n")):gmatch("([^\n]*)\n") do
    out[#out + 1] = raw and line or select(2, e2e.split_stamp(line))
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
    local ms, text = e2e.split_stamp(line)
    if ms and text:sub(1, #prefix) == prefix then return ms end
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

-- Runs frames (each played by `frame()`, host.frame by default) until `done()` is true;
-- fails after `seconds`.
function e2e.frames_until(done, seconds, what, frame)
  frame = frame or host.frame
  local deadline = host.tick() + seconds * 1000
  while not done() do
    if host.tick() > deadline then e2e.fail("timed out waiting for " .. what) end
    frame()
  end
end

-- Runs at most `frames` frames until `done()` is true: for what the plug-in does within
-- a number of its frames, however slowly a loaded machine runs them.
function e2e.within_frames(frames, done, what)
  for _ = 1, frames do
    if done() then return end
    host.frame()
  end
  e2e.expect(done(), string.format("not within %d frames: %s", frames, what))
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

-- Runs `count` frames, each played by `frame(i)` (host.frame by default), and returns how
-- long the slowest took (ms): work counted in frames, whatever the machine's speed.
function e2e.frames_n(count, frame)
  frame = frame or host.frame
  local slowest = 0
  for i = 1, count do
    local before = host.tick()
    frame(i)
    slowest = math.max(slowest, host.tick() - before)
  end
  return slowest
end

-- A frame in which the engine also calls CallFunction and ObjFinished: each of the three
-- fails unless the engine's own answer comes back through whatever hooks them.
function e2e.busy_frame(i)
  host.frame()
  host.call_function(i % 2 == 0 and "CompassMarkers" or "Items")
  host.obj_finished()
end

-- Timed frames. The plug-in times what it does by its own reads of the clock, each made
-- inside a frame. The scenario cannot see those reads, but it knows when each frame began
-- and ended (host.tick, the same clock) and which frame wrote each log line or posted each
-- key: a read made in frame n lies between the two, however late a loaded machine runs the
-- frames or delivers the messages.
local timing = { from = {}, to = {}, lines = {} }

function e2e.timed_frame()
  local n = host.frame_number() + 1
  -- After untimed frames: how many lines there were before this one.
  if not timing.lines[n - 1] then timing.lines[n - 1] = #e2e.lines() end
  timing.from[n] = host.tick()
  host.frame()
  timing.to[n] = host.tick()
  timing.lines[n] = #e2e.lines()
end

function e2e.timed_frames(count)
  for _ = 1, count do e2e.timed_frame() end
end

-- The timed frame that wrote the first log line equal to `text`, or the log's line number
-- `text` (a line of the update thread, which plays the frames).
function e2e.frame_of_line(text)
  local index = type(text) == "number" and text or e2e.find(text)
  e2e.expect(index, "no log line '" .. tostring(text) .. "'")
  local n = host.frame_number()
  while n > 0 and not timing.lines[n] do n = n - 1 end
  while timing.lines[n - 1] and timing.lines[n - 1] >= index do n = n - 1 end
  e2e.expect(timing.lines[n] and timing.lines[n] >= index and timing.lines[n - 1],
    "the line '" .. tostring(text) .. "' was not written in a timed frame")
  return n
end

-- When frame `n` began; nil when it was not timed.
function e2e.frame_start(n)
  return timing.from[n]
end

-- The longest time that can lie between a clock read in frame `a` and one in frame `b`:
-- whatever the plug-in measured from the one to the other is at most this.
function e2e.span(a, b)
  e2e.expect(timing.from[a] and timing.to[b], string.format("frames %s and %s were not timed", a, b))
  return timing.to[b] - timing.from[a]
end

-- Runs frames until the log holds the line `text`.
function e2e.frames_until_line(text, seconds, frame)
  e2e.frames_until(function() return e2e.has_line(text) end, seconds or 60, "log line '" .. text .. "'", frame)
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
