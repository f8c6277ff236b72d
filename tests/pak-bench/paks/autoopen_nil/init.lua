-- A pak that never sets minimap_autoopen: the plug-in leaves the game's map alone.
function minimap_asi() end
function minimap_apply() end
function minimap_apply_poi() end
function minimap_menu() end
function minimap_ui() end
function minimap_loadcfg(text) minimap_cfg_out = text end
function minimap_ack_load() minimap_freshload = nil end
minimap_ingame = true
