// The stand-in engine QZGame.dll: a real Lua 5.1 state behind the four fixed Lua entry
// points, and Update / CallFunction / ObjFinished at their fixed offsets.
#include <windows.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include "engine_calls.h"
#include "engine_image.h"
#include "qz_host.h"

namespace {

// The object Update receives. Only the field at 0x10 is part of the engine's contract.
struct EngineObject {
  // Only `lua` at 0x10 is read by the code shown. `vtable`, `flags` and `tail` pad the object
  // around it, are never set, and stay zero from VirtualAlloc.
  void* vtable;
  uint64_t flags;
  lua_State* lua;  // 0x10
  uint64_t tail[5];
};
// Breaks the build if the fields before `lua` stop adding up to 16 bytes.
static_assert(offsetof(EngineObject, lua) == 0x10);

// Arguments 2-4 of Update carry values the engine checks on arrival, so a detour
// that drops or reorders them shows up as a wrong answer.
constexpr uintptr_t UPDATE_ARG2 = 0x2222, UPDATE_ARG3 = 0x3333, UPDATE_ARG4 = 0x4444;
// qz_frame expects Update to return this plus the frame number it has just reached, so a hook that
// alters the return value fails the check.
constexpr uint64_t UPDATE_ANSWER = 0xA0000000;

// Set once in start_engine. qz_frame passes it as Update's first argument, and engine_update
// counts any other pointer as a bad arrival.
EngineObject* engine_object;
lua_State* engine_lua;
// Counts Update calls. engine_update raises it before ticking Lua, so the first frame is 1.
int64_t frame_number;
// Raised for each Update call whose object or arguments 2-4 differ from what qz_frame passed.
// qz_frame compares it before and after its call.
int64_t bad_arrivals;

// The engine's own per-frame script: it allocates, collects now and then and leaves
// a different number of values on the stack each frame, as a busy engine does.
constexpr char ENGINE_SCRIPT[] = R"lua(
System = { build = "1.5.6" }
local scratch = {}
function engine_tick(frame)
  for i = 1, 16 do scratch[i] = { frame, tostring(frame) .. ":" .. i } end
  if frame % 97 == 0 then collectgarbage("collect") end
end
)lua";

// Registered as the Lua global `engine_frame`; it returns the frame count as a Lua number.
int lua_engine_frame(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(frame_number));
  return 1;
}

void engine_lua_tick() {
  lua_State* L = engine_lua;
  // Clears what the previous tick left, so the stack never holds more than the two values pushed
  // below.
  lua_settop(L, 0);
  lua_getglobal(L, "engine_tick");
  lua_pushnumber(L, static_cast<lua_Number>(frame_number));
  // A failed tick leaves its message on the stack; dropping it keeps the depth down to the pushes
  // below.
  if (lua_pcall(L, 1, 0, 0) != 0) lua_settop(L, 0);
  // Leaves frame_number % 3 integers: frame 5 leaves 0 and 1, frame 6 leaves none.
  for (int64_t i = 0; i < frame_number % 3; ++i) lua_pushinteger(L, static_cast<lua_Integer>(i));
}

// Every call counts as a frame, even one with wrong arguments; those are only tallied in
// bad_arrivals.
uint64_t engine_update(void* object, void* a2, void* a3, void* a4) {
  if (object != engine_object || reinterpret_cast<uintptr_t>(a2) != UPDATE_ARG2 ||
      reinterpret_cast<uintptr_t>(a3) != UPDATE_ARG3 || reinterpret_cast<uintptr_t>(a4) != UPDATE_ARG4) {
    ++bad_arrivals;
  }
  ++frame_number;
  engine_lua_tick();
  return UPDATE_ANSWER + static_cast<uint64_t>(frame_number);
}

// XOR of all three pointers, so changing any one argument changes the answer that qz_call_function
// compares.
uint64_t engine_call_function(void* context, void* name_record, void* array) {
  return reinterpret_cast<uintptr_t>(context) ^ reinterpret_cast<uintptr_t>(name_record) ^
         reinterpret_cast<uintptr_t>(array);
}

// With a null record the answer is the context alone.
uint64_t engine_obj_finished(void* context, void* record) {
  return reinterpret_cast<uintptr_t>(context) + 3 * reinterpret_cast<uintptr_t>(record);
}

// Indexed by qz_function in the order of HOOKED_OFFSETS, so entry f is the jump destination
// present writes for function f.
const void* const HOOKED_FUNCTIONS[3] = {reinterpret_cast<const void*>(engine_update),
                                         reinterpret_cast<const void*>(engine_call_function),
                                         reinterpret_cast<const void*>(engine_obj_finished)};

void load_pak() {
  char path[MAX_PATH] = {};
  HMODULE self = nullptr;
  // Finds this DLL through an address inside it, so the pak path is based on the engine's folder,
  // not the working directory.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&load_pak), &self);
  GetModuleFileNameA(self, path, MAX_PATH);
  // Swaps the file name after the last backslash for the pak path:
  // `<folder>\Mods\minimap\init.lua`.
  if (char* slash = strrchr(path, '\\')) strcpy(slash + 1, "Mods\\minimap\\init.lua");
  // No pak installed is not an error: nothing runs and load_error stays empty.
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return;
  if (luaL_dofile(engine_lua, path) != 0) {
    fprintf(stderr, "engine: pak failed to load: %s\n", lua_tostring(engine_lua, -1));
    qz::pak_load_failed(lua_tostring(engine_lua, -1));
  }
  // Drops the error message or anything the chunk returned, so frames start from an empty stack.
  lua_settop(engine_lua, 0);
}

void start_engine() {
  engine_lua = luaL_newstate();
  luaL_openlibs(engine_lua);
  lua_register(engine_lua, "engine_frame", lua_engine_frame);
  luaL_dostring(engine_lua, ENGINE_SCRIPT);
  lua_settop(engine_lua, 0);

  // Heap object, as the engine's own are: not image memory.
  engine_object = static_cast<EngineObject*>(
      VirtualAlloc(nullptr, sizeof(EngineObject), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  engine_object->lua = engine_lua;

  // Each fixed Lua offset gets a 14-byte absolute jump to the real function. qz_pak_watch later
  // rewrites the getfield and pcall stubs.
  qz::write_jump_stub(qz::OFFSET_LUA_GETFIELD, reinterpret_cast<const void*>(&lua_getfield));
  qz::write_jump_stub(qz::OFFSET_LUA_TYPE, reinterpret_cast<const void*>(&lua_type));
  qz::write_jump_stub(qz::OFFSET_LUA_PUSHSTRING, reinterpret_cast<const void*>(&lua_pushstring));
  qz::write_jump_stub(qz::OFFSET_LUA_PCALL, reinterpret_cast<const void*>(&lua_pcall));
  // All three hookable functions start with the original prologue, followed by a jump to their
  // engine implementation.
  for (int f = 0; f < 3; ++f) qz::present(f, QZ_PRESENT_ORIGINAL, HOOKED_FUNCTIONS[f]);
  qz::start_action_map();
  load_pak();
}
}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) start_engine();
  return TRUE;
}

QZ_EXPORT lua_State* qz_lua_state() { return engine_lua; }
QZ_EXPORT void* qz_engine_object() { return engine_object; }
// A null field models the engine before its Lua is ready; passing a nonzero `ready` puts the same
// state back.
QZ_EXPORT void qz_set_lua_ready(int ready) { engine_object->lua = ready ? engine_lua : nullptr; }
QZ_EXPORT int64_t qz_frame_number() { return frame_number; }

QZ_EXPORT int qz_run_lua(const char* chunk, char* result, int capacity) {
  lua_State* L = engine_lua;
  // Remembers the caller's top, so the result, the error and tostring's value are all dropped at
  // the end.
  const int base = lua_gettop(L);
  int status = luaL_loadbuffer(L, chunk, strlen(chunk), "=host");
  // On either path the stack top now holds the first result or the error message, so one tostring
  // covers both.
  if (status == 0) status = lua_pcall(L, 0, 1, 0);
  if (result && capacity > 0) {
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    snprintf(result, static_cast<size_t>(capacity), "%s", lua_tostring(L, -1));
  }
  lua_settop(L, base);
  return status;
}

QZ_EXPORT int qz_frame() {
  using update_fn = uint64_t (*)(void*, void*, void*, void*);
  // Calling through a PAGE_NOACCESS page would fault. In that case Update is called directly, and
  // only its arguments and answer are checked.
  const auto update = qz::unreadable(QZ_UPDATE) ? engine_update
                                                 : reinterpret_cast<update_fn>(qz::at(qz::HOOKED_OFFSETS[QZ_UPDATE]));
  const int64_t before = bad_arrivals;
  const uint64_t answer = update(engine_object, reinterpret_cast<void*>(UPDATE_ARG2),
                                 reinterpret_cast<void*>(UPDATE_ARG3), reinterpret_cast<void*>(UPDATE_ARG4));
  // On frame 3 the answer must be UPDATE_ANSWER + 3, and no bad arrival may have been added.
  return (answer == UPDATE_ANSWER + static_cast<uint64_t>(frame_number) && bad_arrivals == before) ? 0 : 1;
}

QZ_EXPORT int qz_present(int function, int presentation) {
  // An unknown function number returns 1. An unknown presentation falls to present's default and
  // writes the original prologue.
  if (function < 0 || function > 2) return 1;
  qz::present(function, presentation, HOOKED_FUNCTIONS[function]);
  return 0;
}

QZ_EXPORT int qz_call_function(const char* array_name) {
  using call_fn = uint64_t (*)(void*, void*, void*);
  struct NameRecord { const char* name; } record{array_name};
  struct ArrayDescriptor { void* begin; void* end; } array{nullptr, nullptr};
  void* context = reinterpret_cast<void*>(0x7700);
  const auto call = qz::unreadable(QZ_CALL_FUNCTION) ? engine_call_function
                                                      : reinterpret_cast<call_fn>(qz::at(qz::HOOKED_OFFSETS[QZ_CALL_FUNCTION]));
  // The expected answer uses the same pointers, so only whether they passed through unchanged
  // matters.
  return call(context, &record, &array) == engine_call_function(context, &record, &array) ? 0 : 1;
}

bool qz::call_obj_finished(void* record) {
  using finished_fn = uint64_t (*)(void*, void*);
  void* context = reinterpret_cast<void*>(0x6600);
  const auto finished = qz::unreadable(QZ_OBJ_FINISHED) ? engine_obj_finished
                                                         : reinterpret_cast<finished_fn>(qz::at(qz::HOOKED_OFFSETS[QZ_OBJ_FINISHED]));
  return finished(context, record) == engine_obj_finished(context, record);
}

QZ_EXPORT int qz_obj_finished() { return qz::call_obj_finished(nullptr) ? 0 : 1; }
