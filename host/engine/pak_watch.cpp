// The pak watch: what the plug-in's calls into the pak cost and raised, seen from the engine.
//
// Off by default. When the game turns it on, the fixed addresses of lua_getfield and
// lua_pcall lead to the wrappers below instead of straight to Lua: the plug-in reaches
// the pak only through those two, always on the game's thread, so each call of a pak
// global is timed there (QueryPerformanceCounter around the engine's own lua_pcall) and
// an error is kept with its message and the Lua frames it came from. What the call
// does and returns is unchanged.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "engine_calls.h"
#include "engine_image.h"
#include "qz_host.h"

namespace {
// A long session keeps its counts and times; the texts of calls past this many are dropped.
constexpr size_t KEPT_TEXTS = 200000;
constexpr size_t TRACE_FRAMES = 4;     // Lua frames named for an error: the innermost and the called one
constexpr int MAX_TRACE_LEVELS = 200;  // how deep an error's stack is looked at

struct WatchedCall {
  std::string name, arg, error, where;
  int64_t frame;
  double micros;
  int status;
  bool has_arg;
};

struct Lookup {
  int64_t count = 0;
  int last_type = LUA_TNIL;
};

bool watching;
std::string last_global;  // the global the plug-in looked up last: the one it calls next
std::vector<WatchedCall> calls;
std::map<std::string, Lookup> lookups;
std::string pending_where;  // the failing call's frames, set by the error handler
std::string load_error;
LARGE_INTEGER clock_rate;

// "Mods\minimap\init.lua" instead of the whole path of the game folder.
std::string pak_relative(const char* source) {
  std::string text = source && source[0] == '@' ? source + 1 : (source ? source : "?");
  const size_t mods = text.rfind("Mods\\minimap\\");
  return mods == std::string::npos ? text : text.substr(mods);
}

// Error handler of a watched call: keeps the Lua frames below the error (the innermost few
// and the pak function the plug-in called, which Lua knows by no name: it came from C), and
// returns the message as it is.
int keep_error_frames(lua_State* L) {
  struct Frame { std::string source; int line; std::string name; bool main; };
  std::vector<Frame> frames;
  lua_Debug ar;
  for (int level = 1; level < MAX_TRACE_LEVELS && lua_getstack(L, level, &ar); ++level) {
    lua_getinfo(L, "Sln", &ar);
    if (strcmp(ar.what, "C") == 0) continue;
    frames.push_back({pak_relative(ar.source), ar.currentline, ar.name ? ar.name : "", strcmp(ar.what, "main") == 0});
  }
  if (!frames.empty() && frames.back().name.empty() && !frames.back().main) frames.back().name = last_global;
  pending_where.clear();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i == TRACE_FRAMES - 1 && frames.size() > TRACE_FRAMES) {
      pending_where += " < ...";
      i = frames.size() - 1;
    }
    const Frame& f = frames[i];
    if (i) pending_where += " < ";
    pending_where += f.source + ":" + std::to_string(f.line);
    if (!f.name.empty()) pending_where += " in " + f.name;
    if (f.main) pending_where += " in the main chunk";
  }
  lua_settop(L, 1);
  return 1;
}

void watched_getfield(lua_State* L, int index, const char* name) {
  lua_getfield(L, index, name);
  if (index != LUA_GLOBALSINDEX || !name) return;
  last_global = name;
  Lookup& lookup = lookups[last_global];
  ++lookup.count;
  lookup.last_type = lua_type(L, -1);
}

int watched_pcall(lua_State* L, int nargs, int nresults, int errfunc) {
  if (errfunc != 0) return lua_pcall(L, nargs, nresults, errfunc);
  WatchedCall call{last_global, "", "", "", qz_frame_number(), 0, 0, nargs > 0};
  if (call.has_arg && calls.size() < KEPT_TEXTS) {
    size_t length = 0;
    const char* arg = lua_tolstring(L, -1, &length);
    if (arg) call.arg.assign(arg, length);
  }
  const int function = lua_gettop(L) - nargs;
  lua_pushcfunction(L, keep_error_frames);
  lua_insert(L, function);
  pending_where.clear();
  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  call.status = lua_pcall(L, nargs, nresults, function);
  QueryPerformanceCounter(&after);
  lua_remove(L, function);
  call.micros = static_cast<double>(after.QuadPart - before.QuadPart) * 1e6 / static_cast<double>(clock_rate.QuadPart);
  if (call.status != 0) {
    const char* message = lua_tostring(L, -1);
    call.error = message ? message : "(an error that is not a string)";
    call.where = pending_where;
  }
  calls.push_back(std::move(call));
  return calls.back().status;
}
}  // namespace

void qz::pak_load_failed(const char* message) { load_error = message ? message : "(no message)"; }

QZ_EXPORT void qz_pak_watch(int on) {
  QueryPerformanceFrequency(&clock_rate);
  watching = on != 0;
  qz::write_jump_stub(qz::OFFSET_LUA_GETFIELD, watching ? reinterpret_cast<const void*>(&watched_getfield)
                                                : reinterpret_cast<const void*>(&lua_getfield));
  qz::write_jump_stub(qz::OFFSET_LUA_PCALL, watching ? reinterpret_cast<const void*>(&watched_pcall)
                                             : reinterpret_cast<const void*>(&lua_pcall));
}

QZ_EXPORT const char* qz_pak_load_error() { return load_error.empty() ? nullptr : load_error.c_str(); }

QZ_EXPORT int qz_pak_watch_count() { return static_cast<int>(calls.size()); }

QZ_EXPORT int qz_pak_watch_call(int index, qz_pak_call* out) {
  if (index < 0 || static_cast<size_t>(index) >= calls.size()) return 1;
  const WatchedCall& call = calls[static_cast<size_t>(index)];
  *out = qz_pak_call{call.name.c_str(), call.has_arg ? call.arg.c_str() : nullptr, call.arg.size(), call.frame,
                     call.micros, call.status, call.status ? call.error.c_str() : nullptr,
                     call.status ? call.where.c_str() : nullptr};
  return 0;
}

QZ_EXPORT int qz_pak_watch_lookups(char* out, int capacity) {
  std::string text;
  for (const auto& [name, lookup] : lookups) {
    text += name + " " + std::to_string(lookup.count) + " " + lua_typename(nullptr, lookup.last_type) + "\n";
  }
  snprintf(out, static_cast<size_t>(capacity), "%s", text.c_str());
  return static_cast<int>(text.size());
}
