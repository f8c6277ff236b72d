-- Helpers for the key-binding and auto-open scenarios: the key messages the stand-in game's
-- window handed to its engine, filtered.
local e2e = require "e2e"
local keys = {}

-- The key messages with the given fields, e.g. {source = "posted", vk = 0x4d, down = true}.
-- The window takes its messages at the start of each frame: a message the plug-in posted
-- in frame n has `frame` n.
function keys.messages(filter)
  local out = {}
  for _, m in ipairs(host.key_log()) do
    local match = true
    for field, value in pairs(filter or {}) do
      if m[field] ~= value then match = false end
    end
    if match then out[#out + 1] = m end
  end
  return out
end

-- The one message that made the engine act ("open_map" or "close_map"), the n-th such.
function keys.action(name, n)
  return keys.messages({ action = name })[n or 1]
end

-- The game in front with its window and a map to open: loads the plug-in and the engine
-- (`options` as for e2e.start), lays out the player's `bindings` in the action map when
-- given, puts one point of interest on the map and starts the engine's UI thread.
function keys.play(options)
  options = options or {}
  host.open_window()
  e2e.start(options)
  if options.bindings then host.action_map(options.bindings) end
  host.world_poi(300, 400, "Harbour", 0)
  host.ui_start(16)
end

-- The summary line of the key-binding search, once it is there.
function keys.wait_for_summary(seconds)
  e2e.frames_until(function() return e2e.find("^keybinds: ", true) ~= nil end, seconds or 60, "the keybinds line",
    e2e.timed_frame)
  return e2e.lines()[e2e.find("^keybinds: ", true)]
end

return keys
