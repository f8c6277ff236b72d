-- A pak that acknowledges a save load but never clears minimap_freshload.
function minimap_asi() end
function minimap_apply() end
function minimap_apply_poi() end
function minimap_menu() end
function minimap_ui() end
function minimap_loadcfg(text) minimap_cfg_out = text end
acks = 0
function minimap_ack_load() acks = acks + 1 end  -- forgets: minimap_freshload = nil
minimap_ingame = true
minimap_autoopen = true
