-- A short session for the pak bench: the plug-in loads, arms, verifies and looks for the
-- pak, and the player quits. Enough for a pak that never loads.
local function log_has(prefix)
  for line in (host.read_file("daridodadir_asi.log") or ""):gmatch("[^\r\n]+") do
    if line:gsub("^%[t%+%d+ms%] ", ""):sub(1, #prefix) == prefix then return true end
  end
  return false
end

io.write("stage 1/2 the plug-in loads, arms and looks for the pak\n")
io.stdout:flush()
host.load_plugin()
host.load_engine()
local deadline = host.tick() + 30000
while not log_has("pak side:") and host.tick() < deadline do host.frame() end
io.write("stage 2/2 the player quits\n")
io.stdout:flush()
host.frames(10)
