-- The settings file reaches the pak once; every change of the pak's settings text is
-- written back byte for byte at the next 2-second poll, and only changes are written.
-- A save that cannot replace the file leaves the old one whole, is not reported, and is
-- tried again at every poll until it goes through.
local e2e = require "e2e"
local saved_prefix = "settings saved to daridodadir.cfg ("
local start_text = "zoom=2\r\nopacity=80\r\n"

e2e.start{ files = { ["daridodadir.cfg"] = start_text } }
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)

local function saves() return e2e.count_prefix(saved_prefix) end

-- Runs timed frames until the log holds `n` save lines and returns the last (its text is
-- then on disk) and its line number.
local function save_number(n)
  e2e.frames_until(function() return saves() >= n end, 60, "settings save " .. n, e2e.timed_frame)
  local lines = e2e.lines()
  for i = #lines, 1, -1 do
    if lines[i]:sub(1, #saved_prefix) == saved_prefix then return lines[i], i end
  end
end

-- The stand-in pak answers minimap_loadcfg by taking the text as its own settings, so
-- the first poll, in the first body frame, writes it back.
e2e.eq(save_number(1), saved_prefix .. #start_text .. " bytes)", "first save")
local handed = e2e.calls("minimap_loadcfg")
e2e.eq(#handed, 1, "hand-overs")
e2e.eq(handed[1].arg, start_text, "text handed over")
e2e.eq(host.read_file("daridodadir.cfg"), start_text, "file after the first save")

host.engine([[minimap_cfg_out = "zoom=3"]])
e2e.eq(save_number(2), saved_prefix .. "6 bytes)", "save of a change")
e2e.eq(host.read_file("daridodadir.cfg"), "zoom=3", "no terminator, no added line break")

-- Two changes right after a poll, so both fall before the next: one write, of the later text.
host.engine([[minimap_cfg_out = "zoom=4;grid=on"]])
host.frame()
host.engine([[minimap_cfg_out = "zoom=5"]])
e2e.eq(save_number(3), saved_prefix .. "6 bytes)", "one save for two quick changes")
e2e.eq(host.read_file("daridodadir.cfg"), "zoom=5", "the later text")
e2e.eq(saves(), 3, "saves after two quick changes")

-- The same text is not written again.
e2e.frames_for(4500)
e2e.eq(saves(), 3, "saves while the text stayed the same")

-- A text with a NUL byte is saved up to it.
host.engine([[minimap_cfg_out = "north=up\0hidden"]])
e2e.eq(save_number(4), saved_prefix .. "8 bytes)", "save of a text with a NUL")
e2e.eq(host.read_file("daridodadir.cfg"), "north=up", "text cut at the NUL")

-- A 5000-byte text is saved as its first 4095 bytes.
host.engine([[minimap_cfg_out = string.rep("0123456789", 500)]])
e2e.eq(save_number(5), saved_prefix .. "4095 bytes)", "save of a long text")
e2e.eq(host.read_file("daridodadir.cfg"), string.rep("0123456789", 500):sub(1, 4095), "long text cut")
e2e.eq(#e2e.calls("minimap_loadcfg"), 1, "hand-overs at the end")

-- Whatever stops a save, nothing is logged over several polls and no temporary file is
-- left behind; the old file is whole once the obstacle is gone, and the text is saved at
-- the next poll, once.
local temp = "daridodadir.cfg.tmp"
local obstacles = {
  { what = "the file locked by another program",
    put = function() return host.lock_file("daridodadir.cfg") end,
    clear = function(handle) host.unlock_file(handle) end },
  { what = "a folder in the temporary file's place",
    put = function() host.make_dir(temp) end,
    clear = function() host.remove_dir(temp) end },
}
for i, case in ipairs(obstacles) do
  local before, old_text, text = saves(), host.read_file("daridodadir.cfg"), "zoom=" .. (10 + i)
  local handle = case.put()
  host.engine("minimap_cfg_out = '" .. text .. "'")
  e2e.frames_for(4500)
  e2e.eq(saves(), before, "saves with " .. case.what)
  case.clear(handle)
  local cleared = host.tick()
  -- Saves happen in frames only, so nothing has been tried since.
  e2e.eq(host.read_file("daridodadir.cfg"), old_text, "old file after " .. case.what)
  e2e.eq(host.read_file(temp), nil, "temporary file left by " .. case.what)
  local line, index = save_number(before + 1)
  local saved_in = e2e.frame_of_line(index)
  e2e.eq(line, saved_prefix .. #text .. " bytes)", "save once " .. case.what .. " is gone")
  -- At the next poll: the last poll came before the obstacle went, so any frame that began
  -- more than 2 s after that polled, and the save comes no later than the first of them.
  -- (All frames since the obstacle went are timed; an untimed one came before.)
  local prior = e2e.frame_start(saved_in - 1)
  e2e.expect(not prior or prior <= cleared + 2000,
    string.format("saved in frame %d, after frame %d had begun %d ms after %s went: a poll went by",
      saved_in, saved_in - 1, (prior or 0) - cleared, case.what))
  e2e.eq(host.read_file("daridodadir.cfg"), text, "file once " .. case.what .. " is gone")
  e2e.eq(host.read_file(temp), nil, "temporary file after the save")
  e2e.frames_for(2500)
  e2e.eq(saves(), before + 1, "saves once " .. case.what .. " is gone")
end
