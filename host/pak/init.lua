-- Stand-in minimap pak. It records every call the companion makes (name, argument,
-- engine frame) in `pak_calls`, keeps the settings text it is given, and answers the
-- globals the companion looks at. Pak authors can use it as a template of the interface.

pak_calls = {}

local function record(name, arg)
  pak_calls[#pak_calls + 1] = { name = name, arg = arg, frame = engine_frame() }
end

function minimap_asi(flag) record("minimap_asi", flag) end
function minimap_apply(records) record("minimap_apply", records) end
function minimap_apply_poi(records) record("minimap_apply_poi", records) end
function minimap_menu(open) record("minimap_menu", open) end
function minimap_ui(command) record("minimap_ui", command) end

function minimap_loadcfg(text)
  record("minimap_loadcfg", text)
  minimap_cfg_out = text
end

-- A save load is announced by setting minimap_freshload; the companion acknowledges it
-- here. A slow pak lets `pak_acks_before_clear` acknowledgements pass before it clears it.
pak_acks_before_clear = 0
function minimap_ack_load(...)
  record("minimap_ack_load", select("#", ...) > 0 and tostring((...)) or nil)
  if pak_acks_before_clear > 0 then
    pak_acks_before_clear = pak_acks_before_clear - 1
  else
    minimap_freshload = nil
  end
end

minimap_ingame = true
minimap_autoopen = true

-- The recorded calls as Lua source, for the host to load on its side.
function pak_calls_source()
  local out = { "return {" }
  for _, c in ipairs(pak_calls) do
    out[#out + 1] = string.format("{name=%q,arg=%s,frame=%d},", c.name,
      c.arg == nil and "nil" or string.format("%q", c.arg), c.frame)
  end
  out[#out + 1] = "}"
  return table.concat(out, "\n")
end
