-- With the engine of build 1.5.6, all three hooks go in, 8 s after the engine is found,
-- while the engine runs its frames, and every hooked function still answers with the
-- engine's own result.
local e2e = require "e2e"
e2e.start{}
local frames_before = 0
e2e.frames_until(function()
  frames_before = frames_before + 1
  return e2e.has_line("armed")
end, 40, "armed")
local expected = {
  "=== BROV Minimap loaded ===",
  "QZGame.dll base=" .. host.engine_base(),
  "offset check: Update=ok CallFunction=ok",
  "hook Update ok",
  "hook CallFunction ok",
  "hook ObjFinished ok",
  "armed",
}
-- The frame tick writes "update hook live" on its first hooked frame, which may fall
-- anywhere after the Update hook went in: leave it out of the start-up sequence.
local lines = {}
for _, line in ipairs(e2e.lines()) do
  if line ~= "update hook live" then lines[#lines + 1] = line end
end
for i, text in ipairs(expected) do e2e.eq(lines[i], text, "line " .. i) end
-- The engine gets 8 s to finish its own start before anything is checked or patched.
e2e.expect_pause("QZGame.dll base=", "offset check:", 8000, 12000)
-- Frames kept coming through the 8 s pause (at 60 a second, about 480; at least one every
-- 133 ms even on a loaded machine): nothing held the engine's thread while it was hooked.
e2e.expect(frames_before > 60, "the engine was not running frames while it was hooked: " .. frames_before)

for i = 1, 200 do e2e.busy_frame(i) end
