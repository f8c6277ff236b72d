// UI feed detour: sees every array the engine feeds to its interface scripts.
#include "markers/call_function_detour.h"

#include <cstring>

#include "core/engine.h"
#include "markers/compass_feed.h"
#include "markers/poi_feed.h"
#include "markers/quest_records.h"
#include "markers/ui_array.h"

std::atomic<int32_t> menu_open{0};

namespace {
constexpr char COMPASS_ARRAY[] = "CompassMarkers";
constexpr char POI_ARRAY[] = "PoiMarkers";
constexpr char QUEST_ARRAY[] = "QuestMarkers";

// Arrays that only a menu or map screen feeds, scanned in this order. Both spellings of
// the soul properties screen occur; the two map layers count as a menu too.
constexpr const char* MENU_ARRAYS[] = {
    "ArmorStats", "WeaponStats", "Items",      "Recipes",      "Combos",         "Slots",
    "CodexRecords", "Buffs",     "SoulProperties", "SoulPropetries", "Statistics", "Reputations",
    "QAMSlots",   "MapLabels",   "MapLegendItems", "LocalMaps", POI_ARRAY,     QUEST_ARRAY};

// A name read from the engine is cut to UI_NAME_CAPACITY - 1 characters: every name
// compared must be shorter, or a longer engine name could pass for it.
constexpr bool shorter_than_a_cut_name(const char* name) {
  size_t length = 0;
  while (name[length]) ++length;
  return length < UI_NAME_CAPACITY - 1;
}
constexpr bool every_name_shorter_than_a_cut_one() {
  for (const char* menu : MENU_ARRAYS)
    if (!shorter_than_a_cut_name(menu)) return false;
  return shorter_than_a_cut_name(COMPASS_ARRAY);
}
static_assert(every_name_shorter_than_a_cut_one(), "UI_NAME_CAPACITY must exceed every array name compared");

bool is_menu_array(const char* name) {
  for (const char* menu : MENU_ARRAYS)
    if (strcmp(name, menu) == 0) return true;
  return false;
}

void take_from_feed(region_cache& cache, const char* name, const void* array) {
  if (strcmp(name, COMPASS_ARRAY) == 0) {
    menu_open.exchange(0);
    capture_compass_markers(cache, array);
    return;
  }
  if (is_menu_array(name)) menu_open.exchange(1);
  if (strcmp(name, QUEST_ARRAY) == 0) {
    rebuild_quest_records(cache, array);
  } else if (strcmp(name, POI_ARRAY) == 0) {
    feed_points_of_interest(cache, array);
  }
}
}  // namespace

uint64_t call_function_detour(void* context, void* name_record, void* array) {
  if (array) {
    region_cache cache;  // one call's reads, on this thread only
    char name[UI_NAME_CAPACITY];
    if (read_ui_name(cache, name_record, name)) take_from_feed(cache, name, array);
  }
  return orig_call_function(context, name_record, array);
}
