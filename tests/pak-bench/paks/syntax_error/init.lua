-- A pak that does not compile: minimap_apply has no "end".
function minimap_asi() end
function minimap_apply(text)
  if text == "" then text = "none" end

function minimap_apply_poi() end
minimap_ingame = true
minimap_autoopen = true
