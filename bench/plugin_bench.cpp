// The plug-in's per-frame and per-batch work in the stand-in engine, each case beside its
// reference in one run:
//   - a steady frame through the update detour against the bare engine Update plus the one
//     Lua look-up every frame needs (minimap_freshload);
//   - a frame with a due quest text (64 live compass points, 128 records) against the same
//     records formatted alone;
//   - a 600-point "PoiMarkers" batch through the UI feed detour, its objects packed in heap
//     pages or each on a page of its own, against the same records formatted alone;
//   - a 400-marker "QuestMarkers" rebuild (128 usable), packed or one page each, against
//     copying the same fields with plain reads;
//   - one probed read of readable memory against a plain read;
//   - the key-binding search over 1.25 GiB of heap below the action map against a plain
//     8-byte sweep of the same memory;
//   - the heap allocations the plug-in makes across 10 000 steady frames and across 100
//     batches, counted by a hook on ntdll's RtlAllocateHeap and RtlReAllocateHeap made
//     with the plug-in's own hook module (run these apart: the hook slows every allocation).
// Loads build/game/QZGame.dll.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "bridge/lua_bridge.h"
#include "core/engine.h"
#include "core/engine_memory.h"
#include "core/log.h"
#include "core/pak_globals.h"
#include "hook/hook_api.h"
#include "keys/action_map.h"
#include "markers/call_function_detour.h"
#include "markers/compass_feed.h"
#include "markers/live_positions.h"
#include "markers/poi_feed.h"
#include "markers/quest_records.h"
#include "tick/update_detour.h"

namespace {
void* const ARG2 = reinterpret_cast<void*>(0x2222);
void* const ARG3 = reinterpret_cast<void*>(0x3333);
void* const ARG4 = reinterpret_cast<void*>(0x4444);
constexpr int STEADY_FROM_FRAME = 130;  // past the warm-up, the probe on 120 and the first body frame
constexpr size_t PAGE = 0x1000;
constexpr int POIS = 600;
constexpr int QUEST_MARKERS = 400;
constexpr int COUNTED_FRAMES = 10000;
constexpr int COUNTED_BATCHES = 100;
constexpr int KEY_SEARCH_HEAP_MIB = 1280;  // in regions of 128 MiB, each within the search's limit
constexpr char ACTIONS[] = "move_forward=w;close=escape;jump=space;open_apse_map_keyboard=m";

// A pak that defines every function the detour may call and does nothing in them.
constexpr char QUIET_PAK[] = R"lua(
for _, name in ipairs{"minimap_asi", "minimap_apply", "minimap_apply_poi", "minimap_menu", "minimap_ui",
                      "minimap_ack_load", "minimap_loadcfg"} do
  _G[name] = function() end
end
)lua";

HMODULE engine;
void* engine_object;
lua_State* engine_lua;

uint64_t engine_call_function(void* context, void* name_record, void* array) {
  return reinterpret_cast<uintptr_t>(context) ^ reinterpret_cast<uintptr_t>(name_record) ^
         reinterpret_cast<uintptr_t>(array);
}

bool start_engine() {
  engine = load_stand_in_engine("plugin_bench");
  if (!engine) return false;
  engine_base = reinterpret_cast<uintptr_t>(engine);
  resolve_lua_functions();
  orig_update = reinterpret_cast<update_fn>(engine_address(engine_offset::Update));
  orig_call_function = engine_call_function;
  engine_object = engine_export<void* (*)()>(engine, "qz_engine_object")();
  memcpy(&engine_lua, static_cast<char*>(engine_object) + ENGINE_OBJECT_LUA_STATE, sizeof engine_lua);
  const auto run_lua = engine_export<int (*)(const char*, char*, int)>(engine, "qz_run_lua");
  run_lua(QUIET_PAK, nullptr, 0);
  snprintf(log_path, sizeof log_path, "plugin_bench.log");
  while (frame_state.frame < STEADY_FROM_FRAME) update_detour(engine_object, ARG2, ARG3, ARG4);
  return frame_state.bridge_verified && frame_state.asi_announced && frame_state.pak_reported;
}

// Where engine objects lie: each on a page of its own, or one after another in heap
// pages, their texts beside them, as a heap hands them out.
class ObjectStore {
 public:
  explicit ObjectStore(bool packed) : packed_(packed) {}
  char* object(size_t size) {
    if (!packed_) {
      current_ = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
      used_ = size;
      return current_;
    }
    return take(size);
  }
  const char* text(const char* value) {
    const size_t size = strlen(value) + 1;
    char* place = packed_ ? take(size) : current_ + used_;
    if (!packed_) used_ += size;
    memcpy(place, value, size);
    return place;
  }

 private:
  char* take(size_t size) {
    size = (size + 15) & ~size_t{15};
    if (!heap_) heap_ = HeapCreate(0, 0, 0);
    return static_cast<char*>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, size));
  }
  bool packed_;
  HANDLE heap_ = nullptr;
  char* current_ = nullptr;
  size_t used_ = 0;
};

template <typename T>
void put(char* object, size_t offset, T value) {
  memcpy(object + offset, &value, sizeof value);
}

// An engine array of 16-byte elements, its objects in the second 8 bytes.
struct Array {
  std::vector<uint64_t> slots;
  uintptr_t descriptor[2];
  explicit Array(const std::vector<char*>& objects) : slots(objects.size() * 2, 0) {
    for (size_t i = 0; i < objects.size(); ++i) slots[2 * i + 1] = reinterpret_cast<uintptr_t>(objects[i]);
    descriptor[0] = reinterpret_cast<uintptr_t>(slots.data());
    descriptor[1] = descriptor[0] + slots.size() * sizeof(uint64_t);
  }
};

char text_out[POI_PAYLOAD_CAPACITY];

// ---- frames ----

void frame(bool through_detour) {
  if (through_detour) {
    update_detour(engine_object, ARG2, ARG3, ARG4);
  } else {
    orig_update(engine_object, ARG2, ARG3, ARG4);
    global_type(engine_lua, pak::FRESHLOAD);
  }
}

// Nothing to do but the frame's own checks: no records, no menu change, no batch waiting,
// and the quest text not due (its 50 ms clock restarted before every frame, on both sides).
void steady_state() {
  clear_quest_records();
  compass_count.store(0);
  menu_open.store(0);
  poi_dirty.store(0);
  quest_text_state.refresh_time = GetTickCount64();
  update_detour(engine_object, ARG2, ARG3, ARG4);  // hands the pak any change left over
}

void steady_frame(benchmark::State& state, bool through_detour) {
  steady_state();
  for (auto _ : state) {
    quest_text_state.refresh_time = GetTickCount64();
    frame(through_detour);
  }
}

// 128 records (64 pairs of class and number) and 64 live compass markers on pages of their own.
void quest_table_with_live_points() {
  static char* compass[COMPASS_CAPACITY];
  quest_table_access held;
  held.table.count = QUEST_RECORD_CAPACITY;
  for (int i = 0; i < QUEST_RECORD_CAPACITY; ++i) {
    QuestMarkerRecord& r = held.table.records[i];
    r = QuestMarkerRecord{};
    r.marker_pos[0] = r.shown_pos[0] = 100.0f + 50 * i;
    r.marker_pos[1] = r.shown_pos[1] = 200.0f + 30 * i;
    snprintf(r.icon, sizeof r.icon, "quest_%s_%s", i % 3 ? "side" : "main", i % 2 ? "yellow" : "red");
    snprintf(r.letter, sizeof r.letter, "%c", 'A' + i % 26);
    r.marker_class = i % 6;
    r.marker_number = i / 2;
  }
  for (int i = 0; i < COMPASS_CAPACITY; ++i) {
    if (!compass[i])
      compass[i] = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    char* object = compass[i];
    put(object, COMPASS_OBJECT_TYPE, COMPASS_QUEST_TYPE);
    put(object, COMPASS_OBJECT_X, 110.0f + 100 * i);
    put(object, COMPASS_OBJECT_Y, 205.0f + 60 * i);
    put(object, COMPASS_OBJECT_CLASS, static_cast<int32_t>((2 * i) % 6));
    put(object, COMPASS_OBJECT_NUMBER, static_cast<int32_t>(i));
    compass_objects[i].store(object);
  }
  compass_count.store(COMPASS_CAPACITY);
}

void due_quest_frame(benchmark::State& state) {
  steady_state();
  quest_table_with_live_points();
  for (auto _ : state) {
    quest_text_state = QuestTextState{};  // past the 50 ms throttle every time
    update_detour(engine_object, ARG2, ARG3, ARG4);
  }
}

// The same record text, from values already at hand.
void quest_records_formatted(benchmark::State& state) {
  quest_table_with_live_points();
  static QuestTable quests;
  quests = quest_table_access{}.table;
  for (auto _ : state) {
    size_t length = 0;
    for (int i = 0; i < QUEST_RECORD_CAPACITY; ++i) {
      const QuestMarkerRecord& r = quests.records[i];
      length += snprintf(text_out + length, QUEST_PAYLOAD_CAPACITY - length, "%s%.1f,%.1f,1,%s,%s", i ? ";" : "",
                         static_cast<double>(r.shown_pos[0]), static_cast<double>(r.shown_pos[1]), r.icon, r.letter);
    }
    benchmark::DoNotOptimize(length);
  }
}

// ---- point-of-interest batches ----

const void* poi_batch(bool packed) {
  static const void* descriptors[2];
  const void*& descriptor = descriptors[packed];
  if (descriptor) return descriptor;
  static ObjectStore stores[2] = {ObjectStore(false), ObjectStore(true)};
  ObjectStore& store = stores[packed];
  std::vector<char*> objects;
  for (int i = 0; i < POIS; ++i) {
    char* object = store.object(POI_OBJECT_PROBE);
    char name[32];
    snprintf(name, sizeof name, "Place %d", i);
    put(object, POI_OBJECT_NAME, store.text(name));
    put(object, POI_OBJECT_DISCOVERY, static_cast<int32_t>(i % 3 == 0));
    put(object, POI_OBJECT_X, 10.5f + i);
    put(object, POI_OBJECT_Y, 20.25f + 2 * i);
    objects.push_back(object);
  }
  static Array* arrays[2];
  arrays[packed] = new Array(objects);
  descriptor = arrays[packed]->descriptor;
  return descriptor;
}

void feed_poi_batch(const void* descriptor) {
  static const char* name_record[1] = {"PoiMarkers"};
  call_function_detour(nullptr, name_record, const_cast<void*>(descriptor));
  poi_dirty.store(0);
}

void poi_batch_through_detour(benchmark::State& state, bool packed) {
  const void* descriptor = poi_batch(packed);
  for (auto _ : state) feed_poi_batch(descriptor);
  if (poi_count != POIS) state.SkipWithError("the batch did not give 600 records");
}

// The same 600 records, names already cleaned.
void poi_records_formatted(benchmark::State& state) {
  static char names[POIS][64];
  for (int i = 0; i < POIS; ++i)
    snprintf(names[i], sizeof names[i], "Place_%d%s", i, i % 3 == 0 ? "_undiscovered" : "");
  for (auto _ : state) {
    size_t length = 0;
    for (int i = 0; i < POIS; ++i)
      length += snprintf(text_out + length, sizeof text_out - length, "%s%.1f,%.1f,6,%s,", i ? ";" : "",
                         static_cast<double>(10.5f + i), static_cast<double>(20.25f + 2 * i), names[i]);
    benchmark::DoNotOptimize(length);
  }
}

// ---- quest marker rebuilds ----

// Markers i with i % 25 below 8 are on the map: 128 of the 400.
bool usable_marker(int i) { return i % 25 < 8; }

const std::vector<char*>& quest_markers(bool packed) {
  static std::vector<char*> markers[2];
  std::vector<char*>& objects = markers[packed];
  if (!objects.empty()) return objects;
  static ObjectStore stores[2] = {ObjectStore(false), ObjectStore(true)};
  ObjectStore& store = stores[packed];
  static const char* const labels[] = {"Main", "Side", "Racing", "Contract"};
  for (int i = 0; i < QUEST_MARKERS; ++i) {
    char* object = store.object(QUEST_MARKER_PROBE);
    char key[48], objective[48];
    snprintf(key, sizeof key, "Quest number %d:reach the place", i);
    snprintf(objective, sizeof objective, "Reach the place %d", i);
    put(object, QUEST_MARKER_KEY, store.text(key));
    put(object, QUEST_MARKER_OBJECTIVE, store.text(objective));
    put(object, QUEST_MARKER_LABEL, store.text(labels[i % 4]));
    put(object, QUEST_MARKER_CLASS, static_cast<int32_t>(i % 7));
    put(object, QUEST_MARKER_NUMBER, static_cast<uint32_t>(i));
    put(object, QUEST_MARKER_X, usable_marker(i) ? 100.0f + 10 * i : 0.0f);
    put(object, QUEST_MARKER_Y, usable_marker(i) ? 300.0f + 5 * i : 0.0f);
    objects.push_back(object);
  }
  return objects;
}

void quest_rebuild(benchmark::State& state, bool packed) {
  static Array* arrays[2];
  if (!arrays[packed]) arrays[packed] = new Array(quest_markers(packed));
  static const char* name_record[1] = {"QuestMarkers"};
  for (auto _ : state) call_function_detour(nullptr, name_record, arrays[packed]->descriptor);
  if (quest_table_access{}.table.count != QUEST_RECORD_CAPACITY)
    state.SkipWithError("the rebuild did not keep 128 records");
}

void copy_text(const char* text, char* out, size_t capacity) {
  size_t n = 0;
  while (n < capacity - 1 && text[n] >= 0x20 && text[n] <= 0x7E) {
    out[n] = text[n];
    ++n;
  }
  out[n] = '\0';
}

// Plain reads of what the rebuild reads: every marker's position, and the fields and
// texts of the usable ones.
void quest_fields_copied(benchmark::State& state, bool packed) {
  static QuestMarkerRecord copied[QUEST_RECORD_CAPACITY];
  const std::vector<char*>& objects = quest_markers(packed);
  for (auto _ : state) {
    int count = 0;
    for (const char* object : objects) {
      float x, y;
      memcpy(&x, object + QUEST_MARKER_X, sizeof x);
      memcpy(&y, object + QUEST_MARKER_Y, sizeof y);
      if (x == 0.0f && y == 0.0f) continue;
      QuestMarkerRecord& r = copied[count++];
      r.marker_pos[0] = r.shown_pos[0] = x;
      r.marker_pos[1] = r.shown_pos[1] = y;
      memcpy(&r.marker_class, object + QUEST_MARKER_CLASS, sizeof r.marker_class);
      memcpy(&r.marker_number, object + QUEST_MARKER_NUMBER, sizeof r.marker_number);
      const char* text;
      char label[QUEST_LABEL_CAPACITY];
      memcpy(&text, object + QUEST_MARKER_LABEL, sizeof text);
      copy_text(text, label, sizeof label);
      memcpy(&text, object + QUEST_MARKER_KEY, sizeof text);
      copy_text(text, r.marker_key, sizeof r.marker_key);
      memcpy(&text, object + QUEST_MARKER_OBJECTIVE, sizeof text);
      copy_text(text, r.objective_name, sizeof r.objective_name);
      if (count == QUEST_RECORD_CAPACITY) break;
    }
    benchmark::DoNotOptimize(copied);
    benchmark::DoNotOptimize(count);
  }
}

// ---- one read ----

void probed_read(benchmark::State& state, bool probed) {
  static char object[256];
  memset(object, 1, sizeof object);
  region_cache cache;
  uint64_t sum = 0;
  size_t at = 0;
  for (auto _ : state) {
    const char* p = object + (at++ & 127);
    uint64_t value = 0;
    if (probed) {
      read_engine_value(cache, p, &value);
    } else {
      memcpy(&value, p, sizeof value);
      benchmark::DoNotOptimize(value);
    }
    sum += value;
  }
  benchmark::DoNotOptimize(sum);
}

// ---- the key search ----

bool searched(const MEMORY_BASIC_INFORMATION& region) {
  if (region.State != MEM_COMMIT || region.RegionSize > SEARCH_REGION_LIMIT) return false;
  return region.Protect == PAGE_READONLY || region.Protect == PAGE_READWRITE ||
         region.Protect == PAGE_EXECUTE_READWRITE;
}

// Every 8-byte word of the regions the search reads, below `end`, compared with the marker.
uint64_t sweep(uintptr_t marker, uintptr_t end, uint64_t* bytes) {
  uint64_t hits = 0;
  *bytes = 0;
  for (uintptr_t address = SEARCH_START; address < end;) {
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region)) break;
    const uintptr_t base = reinterpret_cast<uintptr_t>(region.BaseAddress);
    const uintptr_t next = base + region.RegionSize;
    if (searched(region)) {
      const uintptr_t stop = std::min(next, end);
      for (auto* word = reinterpret_cast<const volatile uint64_t*>(base);
           word < reinterpret_cast<const volatile uint64_t*>(stop); ++word)
        hits += *word == marker;
      *bytes += stop - base;
    }
    address = next;
  }
  return hits;
}

// The engine's heap and action map, laid out once; the marker its action objects start with.
uintptr_t action_map_marker() {
  static const uintptr_t marker = [] {
    auto lay_out = engine_export<int (*)(const char*, int)>(engine, "qz_action_map");
    if (!lay_out || lay_out(ACTIONS, KEY_SEARCH_HEAP_MIB) != 0) return uintptr_t{0};
    return engine_base + ACTION_VTABLE_OFFSET;
  }();
  return marker;
}

void key_search(benchmark::State& state, bool search) {
  const uintptr_t marker = action_map_marker();
  if (!marker) return state.SkipWithError("the engine could not lay out its heap and action map");
  const action_search found = search_action_map(marker);  // where the sweep stops too
  if (!found.map_settled || !found.close_settled) return state.SkipWithError("the search missed the action map");
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (search) {
      benchmark::DoNotOptimize(search_action_map(marker).pages_read);
      bytes = found.pages_read * SEARCH_PAGE;
    } else {
      benchmark::DoNotOptimize(sweep(marker, found.stopped_at, &bytes));
    }
  }
  state.counters["GiB"] = static_cast<double>(bytes) / (1u << 30);
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// ---- heap allocations ----

// Counted on the benchmark's thread only: the plug-in's own (no engine code on the stack)
// apart from the engine's (its Lua interpreter growing a table or interning a name the
// plug-in looked up, its Update's own work).
using allocate_fn = void*(WINAPI*)(HANDLE heap, ULONG flags, SIZE_T size);
using reallocate_fn = void*(WINAPI*)(HANDLE heap, ULONG flags, void* block, SIZE_T size);
allocate_fn system_allocate;
reallocate_fn system_reallocate;
std::atomic<DWORD> counted_thread{0};
bool counting;  // on the counted thread only: an allocation made while one is counted is not counted again
int64_t plugin_allocations;
int64_t engine_allocations;
uintptr_t engine_begin, engine_end;

void count_one() {
  if (counted_thread.load(std::memory_order_relaxed) != GetCurrentThreadId() || counting) return;
  counting = true;
  void* frames[48];
  const USHORT depth = RtlCaptureStackBackTrace(2, 48, frames, nullptr);
  bool in_engine = false;
  for (USHORT i = 0; i < depth && !in_engine; ++i) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(frames[i]);
    in_engine = at >= engine_begin && at < engine_end;
  }
  ++(in_engine ? engine_allocations : plugin_allocations);
  counting = false;
}
void* WINAPI counting_allocate(HANDLE heap, ULONG flags, SIZE_T size) {
  count_one();
  return system_allocate(heap, flags, size);
}
void* WINAPI counting_reallocate(HANDLE heap, ULONG flags, void* block, SIZE_T size) {
  count_one();
  return system_reallocate(heap, flags, block, size);
}

bool count_allocations() {
  static const bool hooked = [] {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(engine);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(engine) + dos->e_lfanew);
    engine_begin = reinterpret_cast<uintptr_t>(engine);
    engine_end = engine_begin + nt->OptionalHeader.SizeOfImage;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    void* allocate = reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlAllocateHeap"));
    void* reallocate = reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlReAllocateHeap"));
    const MH_STATUS init = MH_Initialize();
    if (init != MH_OK && init != MH_ERROR_ALREADY_INITIALIZED) return false;
    return MH_CreateHook(allocate, reinterpret_cast<void*>(counting_allocate),
                         reinterpret_cast<void**>(&system_allocate)) == MH_OK &&
           MH_CreateHook(reallocate, reinterpret_cast<void*>(counting_reallocate),
                         reinterpret_cast<void**>(&system_reallocate)) == MH_OK &&
           MH_EnableHook(allocate) == MH_OK && MH_EnableHook(reallocate) == MH_OK;
  }();
  return hooked;
}

// Allocations on this thread across `times` calls of `work`, after one call uncounted: the
// reader's fault handler is installed, once per process, by the first guarded copy. First
// the check that the hook counts at all: one HeapAlloc of our own must count as the plug-in's.
template <typename Work>
void allocations_during(benchmark::State& state, int times, Work work) {
  if (!count_allocations()) return state.SkipWithError("could not hook RtlAllocateHeap");
  work();
  for (auto _ : state) {
    plugin_allocations = engine_allocations = 0;
    counted_thread.store(GetCurrentThreadId());
    HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 16));
    const bool counts = plugin_allocations == 1;
    plugin_allocations = 0;
    for (int i = 0; i < times && counts; ++i) work();
    counted_thread.store(0);
    if (!counts) return state.SkipWithError("the allocation hook does not count");
  }
  state.counters["allocations"] = static_cast<double>(plugin_allocations);
  state.counters["engine_allocations"] = static_cast<double>(engine_allocations);
}

void frame_allocations(benchmark::State& state) {
  steady_state();
  allocations_during(state, COUNTED_FRAMES, [] {
    quest_text_state.refresh_time = GetTickCount64();
    update_detour(engine_object, ARG2, ARG3, ARG4);
  });
}

void batch_allocations(benchmark::State& state) {
  const void* descriptor = poi_batch(true);
  allocations_during(state, COUNTED_BATCHES, [descriptor] { feed_poi_batch(descriptor); });
}

void add(const char* name, void (*function)(benchmark::State&, bool), bool argument) {
  benchmark::RegisterBenchmark(name, function, argument)->UseRealTime();
}
}  // namespace

int main(int argc, char** argv) {
  if (!start_engine()) {
    fputs("plugin_bench: the update detour never reached its steady state\n", stderr);
    return 1;
  }
  add("steady_frame/plugin", steady_frame, true);
  add("steady_frame/reference", steady_frame, false);
  benchmark::RegisterBenchmark("due_quest_frame/plugin", due_quest_frame)->UseRealTime();
  benchmark::RegisterBenchmark("due_quest_frame/reference", quest_records_formatted)->UseRealTime();
  add("poi_batch_packed/plugin", poi_batch_through_detour, true);
  add("poi_batch_one_page_each/plugin", poi_batch_through_detour, false);
  benchmark::RegisterBenchmark("poi_batch/reference", poi_records_formatted)->UseRealTime();
  add("quest_rebuild_packed/plugin", quest_rebuild, true);
  add("quest_rebuild_packed/reference", quest_fields_copied, true);
  add("quest_rebuild_one_page_each/plugin", quest_rebuild, false);
  add("quest_rebuild_one_page_each/reference", quest_fields_copied, false);
  add("probed_read/plugin", probed_read, true);
  add("probed_read/reference", probed_read, false);
  benchmark::RegisterBenchmark("key_search/plugin", key_search, true)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("key_search/reference", key_search, false)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("allocations_steady_frames/plugin", frame_allocations)->Iterations(1);
  benchmark::RegisterBenchmark("allocations_poi_batches/plugin", batch_allocations)->Iterations(1);
  return run_benchmarks(argc, argv);
}
