-- The settings file reaches the pak once; every change of the pak's settings text is
-- written back byte for byte at the next 2-second poll, and only changes are written.
local e2e = require "e2e"
local saved_prefix = "settings saved to daridodadir.cfg ("
local start_text = "zoom=2\r\nopacity=80\r\n"

e2e.start{ files = { ["daridodadir.cfg"] = start_text } }
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)

local function saves() return e2e.count_prefix(saved_prefix) end

-- Runs frames until the log holds `n` save lines and returns the last (its text is then on disk).
local function save_number(n)
  e2e.frames_until(function() return saves() >= n end, 10, "settings save " .. n)
  local lines = e2e.lines()
  for i = #lines, 1, -1 do
    if lines[i]:sub(1, #saved_prefix) == saved_prefix then return lines[i] end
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
local quiet_until = host.tick() + 4500
while host.tick() < quiet_until do host.frame() end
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
