// Control surface of the stand-in engine QZGame.dll, for the stand-in game and the tests.
// The plug-in never uses it: it sees only the fixed offsets and data layouts.
#pragma once
#include <cstdint>

#ifdef QZ_ENGINE_BUILD
#define QZ_EXPORT extern "C" __declspec(dllexport)
#else
#define QZ_EXPORT extern "C" __declspec(dllimport)
#endif

struct lua_State;

// What the hookable functions present at their fixed offsets.
enum qz_presentation {
  QZ_PRESENT_ORIGINAL = 0,    // the build-1.5.6 prologue
  QZ_PRESENT_MISMATCH = 1,    // another five-byte instruction (48 89 5C 24 10 / 48 89 74 24 10)
  QZ_PRESENT_JMP_REL32 = 2,   // E9: a jump another mod put there, to a relay of its own
  QZ_PRESENT_JMP_SHORT = 3,   // EB 03 over the prologue's last three bytes: cannot be relocated
  QZ_PRESENT_JMP_INDIRECT = 4,// FF 25: jmp [rip+0] straight to the function
  QZ_PRESENT_UNREADABLE = 5,  // the page is PAGE_NOACCESS; the game then calls the function directly
};
enum qz_function { QZ_UPDATE = 0, QZ_CALL_FUNCTION = 1, QZ_OBJ_FINISHED = 2 };

// The engine's own Lua state (real Lua 5.1.5), created when the engine loads.
QZ_EXPORT lua_State* qz_lua_state();
// Runs a chunk in the engine state between frames; `result` gets tostring() of its
// first result, or the error message. Returns 0 on success.
QZ_EXPORT int qz_run_lua(const char* chunk, char* result, int capacity);
// The object Update receives; its field at 0x10 carries the lua_State (or null).
QZ_EXPORT void* qz_engine_object();
QZ_EXPORT void qz_set_lua_ready(int ready);
// One engine frame: calls Update through its fixed address (or directly when that
// address is unreadable) and checks that what came back is what the engine returned.
// Returns 0 when the call was answered correctly.
QZ_EXPORT int qz_frame();
QZ_EXPORT int64_t qz_frame_number();
QZ_EXPORT int qz_present(int function, int presentation);
// Calls CallFunction / ObjFinished through their fixed addresses; 0 when answered correctly.
QZ_EXPORT int qz_call_function(const char* array_name);
QZ_EXPORT int qz_obj_finished();

// The world the UI thread feeds (ui_world.cpp). Each marker is an engine object on a page of
// its own; a hazard makes that page unreadable while the engine's arrays still point at it.
enum qz_hazard {
  QZ_HAZARD_NONE = 0,
  QZ_HAZARD_NO_ACCESS = 1,  // PAGE_NOACCESS
  QZ_HAZARD_GUARD = 2,      // PAGE_GUARD: touching it costs the guard
  QZ_HAZARD_RELEASED = 3,   // freed: decommitted, its addresses still reserved
};
struct qz_quest {
  const char* key;        // "<quest>:<rest>", or null
  const char* objective;  // or null
  const char* label;      // "Main", "Side", "Racing", ... or null
  int32_t marker_class;
  uint32_t number;
  float x, y;
  float step_x, step_y;  // how far its compass marker moves each compass feed
  int hazard;
};
// Returns the number of points of interest / quests now in the world (0: key already there).
QZ_EXPORT int qz_world_add_poi(float x, float y, const char* name, int discovery, int hazard);
QZ_EXPORT int qz_world_add_quest(const qz_quest* quest);
QZ_EXPORT int qz_world_remove_quest(const char* key);
QZ_EXPORT void qz_world_clear();
// The UI thread: feeds every interval_ms (0: as fast as it can) what the screen shows.
// In the world (null or "") "CompassMarkers"; on the world map ("map") "MapLabels",
// "PoiMarkers" and "QuestMarkers" when it opens, again every second while it stays open
// (every tick at full speed); on a menu screen (its array's name) that array, empty.
QZ_EXPORT void qz_ui_start(int interval_ms);
QZ_EXPORT void qz_ui_stop();
QZ_EXPORT void qz_ui_show(const char* screen);
QZ_EXPORT int64_t qz_ui_batches(const char* name);
// UI calls whose answer did not come back unchanged through CallFunction.
QZ_EXPORT int64_t qz_ui_bad_answers();

// Finished objectives (objectives.cpp): ObjFinished from threads other than the update
// thread, each with a record { +0x08 quest text, +0x10 objective text } made for the call
// and freed right after it.
enum qz_record {
  QZ_RECORD_WHOLE = 0,      // readable, its texts on its page
  QZ_RECORD_NULL = 1,       // no record: a null pointer
  QZ_RECORD_NO_ACCESS = 2,  // the record's page PAGE_NOACCESS
  QZ_RECORD_GUARD = 3,      // the record's page a guard page
  QZ_RECORD_RELEASED = 4,   // the record's page decommitted
};
// One finished objective from a thread of its own; returns when that call has returned,
// 0 when the engine's answer came back. A null text is a null pointer in the record.
QZ_EXPORT int qz_finish_objective(const char* quest, const char* objective, int kind);
// The objective thread: finishes the world's objectives in turn (quest text: the marker key
// up to its colon), every interval_ms (0: as fast as it can), now and then with a null
// record, an unreadable one or a null objective text.
QZ_EXPORT void qz_objectives_start(int interval_ms);
QZ_EXPORT void qz_objectives_stop();
QZ_EXPORT int64_t qz_objectives_reported();
// Objective calls whose answer did not come back unchanged through ObjFinished.
QZ_EXPORT int64_t qz_objective_bad_answers();
// 1 while the world map is shown.
QZ_EXPORT int qz_ui_map_open();

// The action map (action_map.cpp): the engine's input actions as action objects in heap
// memory, laid out as build 1.5.6 has them. `bindings_text` lists the actions in address order,
// "name=key,key;name=key" (engine key names: "m", "escape", "f5", "_no_key_", ...); null
// or "" leaves no action object at all. `heap_mib_before` MiB of committed heap, in
// regions of 128 MiB, lie below the action objects. At load the engine has its defaults
// (the map on "m", close on "escape"). Returns 0 when laid out.
QZ_EXPORT int qz_action_map(const char* bindings_text, int heap_mib_before);
QZ_EXPORT uint64_t qz_action_map_address();
// A key message the game's window received. The engine acts on its bindings: a key of
// "open_apse_map_keyboard" shows the world map, a key of "close" closes it again.
// `source`: 0 posted, 1 injected (SendInput), 2 a keyboard; `time` the message's tick.
QZ_EXPORT void qz_key_message(unsigned message, uint64_t vk, int64_t lparam, int source, uint64_t time);
// Every key message so far, one line each: "down|up <vk hex> <lParam hex> <source> <tick> <frame>
// [open_map|close_map]", <frame> the number of frames the engine had run when the window
// handed the message over.
QZ_EXPORT int qz_key_log(char* out, int capacity);

// The pak watch (pak_watch.cpp), for the pak bench: while on, every call the plug-in makes
// into a pak global through lua_pcall is recorded with its argument, the engine frame, its
// time on the game's thread and, when it raised, the error message and the Lua frames it
// came from ("Mods\minimap\init.lua:5 in minimap_apply < ..."). Turn it on before
// the plug-in's first call.
struct qz_pak_call {
  const char* name;   // the global called
  const char* arg;    // its one string argument, or null for none
  uint64_t arg_length;
  int64_t frame;      // engine frame number of the call
  double micros;      // time inside lua_pcall
  int status;         // lua_pcall's answer
  const char* error;  // message when status is not 0, else null
  const char* where;  // the Lua frames of the error, innermost first, else null
};
QZ_EXPORT void qz_pak_watch(int on);
QZ_EXPORT int qz_pak_watch_count();
// Fills `out` with call number `index` (from 0); its texts live until the next call is recorded.
QZ_EXPORT int qz_pak_watch_call(int index, qz_pak_call* out);
// Every global the plug-in looked up while watched, one line each: "<name> <lookups> <type of the last>".
QZ_EXPORT int qz_pak_watch_lookups(char* out, int capacity);
// The error message of the pak's init.lua when it did not load, or null.
QZ_EXPORT const char* qz_pak_load_error();
