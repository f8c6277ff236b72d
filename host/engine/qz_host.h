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
  QZ_PRESENT_JMP_SHORT = 3,   // EB: a two-byte jump; cannot be relocated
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
