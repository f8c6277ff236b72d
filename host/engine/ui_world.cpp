// The stand-in engine's world and its UI thread: points of interest, quests with their
// compass markers, and the feeds the engine makes through CallFunction.
//
// Every marker is an engine object on a page of its own, laid out as build 1.5.6 has it;
// removing a marker releases its page at once, whatever is still looking at it. The UI
// thread feeds from its own thread, never the update thread, what the screen shows: in the
// world the compass every tick (its markers moving); the map layers when the map opens and
// again every second while it stays open; a menu's array every tick while it is shown. Each batch's array is made for
// the call and freed right after it, as a UI layer's temporaries are.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine_calls.h"
#include "engine_thread.h"
#include "engine_image.h"
#include "qz_host.h"

namespace {
constexpr size_t PAGE = 0x1000;
constexpr DWORD MAP_REFEED_MS = 1000;
constexpr int32_t COMPASS_QUEST_TYPE = 3;

// Engine object layouts of build 1.5.6, written down here apart from the plug-in's copy.
namespace poi_layout {
constexpr size_t NAME = 0x28, DISCOVERY = 0x30, X = 0x3c, Y = 0x40;
}
namespace quest_layout {
constexpr size_t KEY = 0x18, OBJECTIVE = 0x28, LABEL = 0x30, CLASS = 0x3c, NUMBER = 0x40, X = 0x44, Y = 0x48;
}
namespace compass_layout {
constexpr size_t TYPE = 0x3c, X = 0x40, Y = 0x44, CLASS = 0x58, NUMBER = 0x5c;
}
constexpr size_t TEXTS_AT = 0x100;  // an object's texts live on its page, after it

struct EngineObject {
  char* page = nullptr;
  int hazard = QZ_HAZARD_NONE;
};

struct Poi {
  EngineObject object;
};
struct Quest {
  EngineObject marker;   // the world map's quest marker
  EngineObject compass;  // its compass marker
  float x, y, step_x, step_y;
  std::string objective;  // for the objective thread
  bool has_objective;
};

SRWLOCK world_lock = SRWLOCK_INIT;
std::vector<Poi> pois;
std::map<std::string, Quest> quests;  // by marker key
std::vector<EngineObject> compass_decoys;

qz::engine_thread ui_thread(16);
std::atomic<int64_t> bad_answers{0};
SRWLOCK screen_lock = SRWLOCK_INIT;
std::string screen;  // "": the world; "map": the world map; else the menu array fed
SRWLOCK count_lock = SRWLOCK_INIT;
std::map<std::string, int64_t> batches;

template <typename T>
void put(char* object, size_t offset, T value) {
  memcpy(object + offset, &value, sizeof value);
}

EngineObject new_object() {
  EngineObject object;
  object.page = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  return object;
}

const char* put_text(EngineObject& object, size_t& at, const char* text) {
  if (!text) return nullptr;
  char* place = object.page + TEXTS_AT + at;
  const size_t length = strlen(text);
  memcpy(place, text, length + 1);
  at += length + 1;
  return place;
}

// Makes an object unreadable the way an engine's memory can be, while arrays still point at it.
void apply_hazard(EngineObject& object, int hazard) {
  DWORD old;
  object.hazard = hazard;
  switch (hazard) {
    case QZ_HAZARD_NO_ACCESS: VirtualProtect(object.page, PAGE, PAGE_NOACCESS, &old); break;
    case QZ_HAZARD_GUARD: VirtualProtect(object.page, PAGE, PAGE_READWRITE | PAGE_GUARD, &old); break;
    // Decommitted but still reserved, so no later object lands at the address the arrays
    // still hold: it stays freed memory, not somebody else's.
    case QZ_HAZARD_RELEASED: VirtualFree(object.page, PAGE, MEM_DECOMMIT); break;
    default: break;
  }
}

void release(EngineObject& object) {
  VirtualFree(object.page, 0, MEM_RELEASE);
  object.hazard = QZ_HAZARD_RELEASED;
}

void place_compass(Quest& quest) {
  if (quest.compass.hazard != QZ_HAZARD_NONE) return;  // its memory is not the engine's to write now
  put(quest.compass.page, compass_layout::X, quest.x);
  put(quest.compass.page, compass_layout::Y, quest.y);
}

// The engine calls its UI function through the fixed address, so the plug-in's hook sees it.
void call_ui(const char* name, const std::vector<char*>& objects, bool object_first) {
  // The array lives only for the call, on the heap like the engine's temporaries.
  auto* elements = static_cast<uint64_t*>(HeapAlloc(GetProcessHeap(), 0, (objects.size() * 2 + 2) * sizeof(uint64_t)));
  for (size_t i = 0; i < objects.size(); ++i) {
    const uint64_t pointer = reinterpret_cast<uintptr_t>(objects[i]);
    elements[2 * i] = object_first ? pointer : 0x51u;
    elements[2 * i + 1] = object_first ? 0x52u : pointer;
  }
  struct NameRecord {
    const char* name;
  } record{name};
  struct Descriptor {
    void* begin;
    void* end;
  } array{elements, elements + 2 * objects.size()};
  void* context = reinterpret_cast<void*>(0x5500);
  using call_fn = uint64_t (*)(void*, void*, void*);
  const auto call = reinterpret_cast<call_fn>(qz::at(qz::HOOKED_OFFSETS[QZ_CALL_FUNCTION]));
  const uint64_t expected = reinterpret_cast<uintptr_t>(context) ^ reinterpret_cast<uintptr_t>(&record) ^
                            reinterpret_cast<uintptr_t>(&array);
  if (call(context, &record, &array) != expected) bad_answers.fetch_add(1);
  HeapFree(GetProcessHeap(), 0, elements);
  AcquireSRWLockExclusive(&count_lock);
  ++batches[name];
  ReleaseSRWLockExclusive(&count_lock);
}

void feed_compass() {
  std::vector<char*> objects;
  AcquireSRWLockExclusive(&world_lock);
  size_t decoy = 0;
  for (auto& [key, quest] : quests) {
    quest.x += quest.step_x;
    quest.y += quest.step_y;
    place_compass(quest);
    objects.push_back(quest.compass.page);
    if (decoy < compass_decoys.size()) objects.push_back(compass_decoys[decoy++].page);
  }
  ReleaseSRWLockExclusive(&world_lock);
  call_ui("CompassMarkers", objects, true);
}

void feed_map() {
  std::vector<char*> poi_objects, quest_objects;
  AcquireSRWLockExclusive(&world_lock);
  for (Poi& poi : pois) poi_objects.push_back(poi.object.page);
  for (auto& [key, quest] : quests) {
    if (quest.marker.hazard == QZ_HAZARD_NONE) {
      put(quest.marker.page, quest_layout::X, quest.x);
      put(quest.marker.page, quest_layout::Y, quest.y);
    }
    quest_objects.push_back(quest.marker.page);
  }
  ReleaseSRWLockExclusive(&world_lock);
  call_ui("MapLabels", {}, false);
  call_ui("PoiMarkers", poi_objects, false);
  call_ui("QuestMarkers", quest_objects, false);
}

DWORD WINAPI ui_thread_main(LPVOID) {
  bool map_was_open = false;
  ULONGLONG map_fed_at = 0;
  while (ui_thread.running()) {
    AcquireSRWLockExclusive(&screen_lock);
    const std::string shown = screen;
    ReleaseSRWLockExclusive(&screen_lock);
    const bool map = shown == "map";
    if (map) {
      if (!map_was_open || GetTickCount64() - map_fed_at >= MAP_REFEED_MS || ui_thread.interval_ms() == 0) {
        feed_map();
        map_fed_at = GetTickCount64();
      }
    } else if (!shown.empty()) {
      call_ui(shown.c_str(), {}, false);  // a menu screen, fed while it is shown
    } else {
      feed_compass();
    }
    map_was_open = map;
    ui_thread.pause();
  }
  return 0;
}
}  // namespace

QZ_EXPORT int qz_world_add_poi(float x, float y, const char* name, int discovery, int hazard) {
  Poi poi{new_object()};
  size_t at = 0;
  put(poi.object.page, poi_layout::X, x);
  put(poi.object.page, poi_layout::Y, y);
  put(poi.object.page, poi_layout::DISCOVERY, static_cast<int32_t>(discovery));
  put(poi.object.page, poi_layout::NAME, put_text(poi.object, at, name));
  apply_hazard(poi.object, hazard);
  AcquireSRWLockExclusive(&world_lock);
  pois.push_back(poi);
  const int count = static_cast<int>(pois.size());
  ReleaseSRWLockExclusive(&world_lock);
  return count;
}

QZ_EXPORT int qz_world_add_quest(const qz_quest* q) {
  Quest quest{new_object(), new_object(), q->x, q->y, q->step_x, q->step_y, q->objective ? q->objective : "",
              q->objective != nullptr};
  size_t at = 0;
  char* marker = quest.marker.page;
  put(marker, quest_layout::KEY, put_text(quest.marker, at, q->key));
  put(marker, quest_layout::OBJECTIVE, put_text(quest.marker, at, q->objective));
  put(marker, quest_layout::LABEL, put_text(quest.marker, at, q->label));
  put(marker, quest_layout::CLASS, q->marker_class);
  put(marker, quest_layout::NUMBER, q->number);
  put(marker, quest_layout::X, q->x);
  put(marker, quest_layout::Y, q->y);
  char* compass = quest.compass.page;
  put(compass, compass_layout::TYPE, COMPASS_QUEST_TYPE);
  put(compass, compass_layout::CLASS, q->marker_class);
  put(compass, compass_layout::NUMBER, static_cast<int32_t>(q->number));
  place_compass(quest);
  apply_hazard(quest.marker, q->hazard);
  apply_hazard(quest.compass, q->hazard);
  // Every quest brings a compass object of another kind (a waypoint, an enemy) along.
  EngineObject decoy = new_object();
  AcquireSRWLockExclusive(&world_lock);
  put(decoy.page, compass_layout::TYPE, static_cast<int32_t>(1 + quests.size() % 2));
  auto [it, added] = quests.emplace(q->key ? q->key : "", quest);
  if (!added) {
    release(quest.marker);
    release(quest.compass);
  }
  compass_decoys.push_back(decoy);
  const int count = static_cast<int>(quests.size());
  ReleaseSRWLockExclusive(&world_lock);
  return added ? count : 0;
}

// The quest's objects are released at once, while a feed may still be reading them.
QZ_EXPORT int qz_world_remove_quest(const char* key) {
  AcquireSRWLockExclusive(&world_lock);
  auto it = quests.find(key ? key : "");
  const bool found = it != quests.end();
  if (found) {
    release(it->second.marker);
    release(it->second.compass);
    quests.erase(it);
  }
  ReleaseSRWLockExclusive(&world_lock);
  return found ? 1 : 0;
}

QZ_EXPORT void qz_world_clear() {
  AcquireSRWLockExclusive(&world_lock);
  for (Poi& poi : pois) release(poi.object);
  for (auto& [key, quest] : quests) {
    release(quest.marker);
    release(quest.compass);
  }
  for (EngineObject& decoy : compass_decoys) release(decoy);
  pois.clear();
  quests.clear();
  compass_decoys.clear();
  ReleaseSRWLockExclusive(&world_lock);
}

QZ_EXPORT void qz_ui_start(int interval_ms) { ui_thread.start(interval_ms, ui_thread_main); }

QZ_EXPORT void qz_ui_stop() { ui_thread.stop(); }

QZ_EXPORT void qz_ui_show(const char* name) {
  AcquireSRWLockExclusive(&screen_lock);
  screen = name ? name : "";
  ReleaseSRWLockExclusive(&screen_lock);
}

QZ_EXPORT int qz_ui_map_open() {
  AcquireSRWLockExclusive(&screen_lock);
  const bool open = screen == "map";
  ReleaseSRWLockExclusive(&screen_lock);
  return open ? 1 : 0;
}

QZ_EXPORT int64_t qz_ui_batches(const char* name) {
  AcquireSRWLockExclusive(&count_lock);
  const auto it = batches.find(name);
  const int64_t count = it == batches.end() ? 0 : it->second;
  ReleaseSRWLockExclusive(&count_lock);
  return count;
}

QZ_EXPORT int64_t qz_ui_bad_answers() { return bad_answers.load(); }

bool qz::world_objective(uint64_t n, std::string* quest, std::string* objective, bool* has_objective) {
  AcquireSRWLockExclusive(&world_lock);
  const bool any = !quests.empty();
  if (any) {
    auto it = quests.begin();
    std::advance(it, static_cast<ptrdiff_t>(n % quests.size()));
    *quest = it->first.substr(0, it->first.find(':'));
    *objective = it->second.objective;
    *has_objective = it->second.has_objective;
  }
  ReleaseSRWLockExclusive(&world_lock);
  return any;
}
