-- The engine's UI thread feeds the compass while the map is closed and the map layers when
-- it opens. The pak gets each point-of-interest batch once, and the menu state follows:
-- "1" while the map is open, "0" once the compass is fed again.
local e2e = require "e2e"
local feed = require "feed"
e2e.start()
e2e.frames_until_line("bridge verify: _G.System type=5 ok", 40)

host.world_poi(1520.5, 830, "Old Mill;North,Gate", 0)
host.world_poi(0, 0, "Nowhere", 0)           -- the engine's "no position": dropped
host.world_poi(-12.5, 400, "", 1)            -- unnamed and undiscovered
host.world_poi(40, 40, "Locked", 0, "no_access")
host.world_poi(50, 50, "Guarded", 0, "guard")
host.world_poi(60, 60, "Gone", 0, "released")
host.world_quest{ key = "The Well:find the bucket", objective = "Find the bucket", label = "Side",
                  class = 1, number = 2, x = 700, y = 800, step_x = 0.5 }
host.ui_start(16)
feed.frames_until_calls("minimap_menu", 1)
e2e.frames_for(500)
e2e.frames_until(function() return host.ui_batches("CompassMarkers") > 5 end, 60, "the compass fed while the map is closed")
e2e.eq(#e2e.calls("minimap_apply_poi"), 0, "points of interest pushed before the map opened")

host.show("map")
feed.frames_until_calls("minimap_apply_poi", 1)
local pushed = e2e.calls("minimap_apply_poi")[1].arg
e2e.eq(pushed, "21520.5,830.0,6,Old_Mill_North_Gate,;-12.5,400.0,6,Poi_undiscovered,", "the first payload")
local count = feed.parse_poi_payload(pushed)
e2e.eq(count, 2, "records in the first payload")

-- The map stays open: each further batch (one a second) reaches the pak once.
e2e.frames_until(function() return host.ui_batches("PoiMarkers") >= 3 end, 60, "the open map fed again every second")
e2e.frames_for(500)
local batches = host.ui_batches("PoiMarkers")
local pushes = #e2e.calls("minimap_apply_poi")
e2e.expect(pushes == batches or pushes == batches - 1,
  string.format("%d pushes for %d batches: each batch once", pushes, batches))
local menu = e2e.calls("minimap_menu")
e2e.eq(#menu, 2, "menu reports while the map is open")
e2e.eq(menu[1].arg, "0", "first menu report")
e2e.eq(menu[2].arg, "1", "the map is a menu")

host.show(nil)
feed.frames_until_calls("minimap_menu", 3)
e2e.eq(e2e.calls("minimap_menu")[3].arg, "0", "the compass again: the map is closed")
host.show("Items")
feed.frames_until_calls("minimap_menu", 4)
e2e.eq(e2e.calls("minimap_menu")[4].arg, "1", "an inventory screen is a menu")
e2e.frames_for(300)
e2e.eq(#e2e.calls("minimap_menu"), 4, "a menu fed again and again is reported once")
host.show(nil)
feed.frames_until_calls("minimap_menu", 5)
e2e.eq(e2e.calls("minimap_menu")[5].arg, "0", "and the compass closes it again")
host.ui_stop()
e2e.eq(host.ui_bad_answers(), 0, "UI calls whose answer did not come back")
