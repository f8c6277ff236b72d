-- minimap_freshload = false announces a save load: the reset and the acknowledgement
-- without argument repeat every frame until the pak clears the flag (this pak only on
-- its third acknowledgement); the log says it once per load.
local e2e = require "e2e"
e2e.start()
local reset = "save loaded -> reset auto-open + quest markers"
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)
for _ = 1, 5 do host.frame() end
e2e.eq(e2e.count(reset), 0, "resets without a save load")

host.engine("pak_acks_before_clear = 2; minimap_freshload = false")
local loaded_at = host.frame_number() + 1
for _ = 1, 10 do host.frame() end
e2e.eq(e2e.count(reset), 1, "reset lines")
local acks = e2e.calls("minimap_ack_load")
e2e.eq(#acks, 3, "acknowledgements")
for i, ack in ipairs(acks) do
  e2e.eq(ack.frame, loaded_at + i - 1, "frame of acknowledgement " .. i)
  e2e.eq(ack.arg, nil, "argument of acknowledgement " .. i)
end
e2e.eq(host.engine("return minimap_freshload"), "nil", "minimap_freshload after the third acknowledgement")
