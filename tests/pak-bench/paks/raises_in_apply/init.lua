-- A pak with a bug in minimap_apply: it takes the first quest record for granted, so every
-- empty quest text (no quest yet, or just after a save load) raises.
local quests = {}

local function first_marker(text)
  local records = {}
  for record in (text .. ";"):gmatch("([^;]*);") do
    if record ~= "" then records[#records + 1] = record end
  end
  return records[1]:match("^([^,]*),")  -- records[1] is nil for an empty text
end

function minimap_asi() end
function minimap_apply(text) quests.first_x = first_marker(text) end
function minimap_apply_poi() end
function minimap_menu() end
function minimap_ui() end
function minimap_loadcfg(text) minimap_cfg_out = text end
function minimap_ack_load() minimap_freshload = nil end
minimap_ingame = true
minimap_autoopen = true
