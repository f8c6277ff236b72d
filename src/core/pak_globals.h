// The pak's Lua globals: the plug-in's whole interface to the minimap's scripts, each named once.
#pragma once

namespace pak {
// Functions the plug-in calls.
constexpr char ASI[] = "minimap_asi";                // "1", once: the plug-in is here
constexpr char APPLY[] = "minimap_apply";            // quest record text; its presence means the pak is loaded
constexpr char APPLY_POI[] = "minimap_apply_poi";    // point-of-interest record text
constexpr char ACK_LOAD[] = "minimap_ack_load";      // no argument: a save load was seen
constexpr char MENU[] = "minimap_menu";              // "1" / "0": a menu screen is open
constexpr char UI[] = "minimap_ui";                  // "toggle", "up", "down", "left", "right"
constexpr char LOADCFG[] = "minimap_loadcfg";        // the settings text read at start-up
// Values the plug-in reads.
constexpr char FRESHLOAD[] = "minimap_freshload";    // not nil: a save has been loaded
constexpr char INGAME[] = "minimap_ingame";          // not nil: the player is in the game
constexpr char AUTOOPEN[] = "minimap_autoopen";      // not nil: open the map once per load
constexpr char CFG_OUT[] = "minimap_cfg_out";        // the pak's current settings text
}  // namespace pak

// The engine's own global whose presence as a table proves the bridge reaches _G.
constexpr char ENGINE_SYSTEM_GLOBAL[] = "System";
