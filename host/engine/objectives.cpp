// The stand-in engine's finished objectives: ObjFinished called from threads that are not
// the update thread, each time with an engine record made for the call and freed after it.
//
// A record is a page of its own, as build 1.5.6 lays it out: the quest text's pointer at
// 0x08 and the objective text's at 0x10, the texts on the same page. Its kind decides what
// the hook finds there: the whole record, a null record pointer, or a page the engine has
// made unreadable (no access, a guard page, decommitted) by the time of the call.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine_calls.h"
#include "engine_thread.h"
#include "qz_host.h"

namespace {
constexpr size_t PAGE = 0x1000;
// Build 1.5.6's objective record, written down here apart from the plug-in's copy.
namespace record_layout {
constexpr size_t QUEST = 0x08, OBJECTIVE = 0x10;
}
constexpr size_t TEXTS_AT = 0x40;

struct Objective {
  const char* quest;      // null: a null pointer in the record
  const char* objective;  // likewise
  int kind;
};

const char* put_text(char* page, size_t& at, const char* text) {
  if (!text) return nullptr;
  const size_t length = strnlen(text, PAGE - at - 1);
  char* place = page + at;
  memcpy(place, text, length);
  place[length] = '\0';
  at += length + 1;
  return place;
}

// Makes the record, reports it through ObjFinished and frees it; true when the engine's
// own answer came back.
bool report(const Objective& o) {
  if (o.kind == QZ_RECORD_NULL) return qz::call_obj_finished(nullptr);
  char* page = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!page) return false;
  size_t at = TEXTS_AT;
  const char* quest = put_text(page, at, o.quest);
  const char* objective = put_text(page, at, o.objective);
  memcpy(page + record_layout::QUEST, &quest, sizeof quest);
  memcpy(page + record_layout::OBJECTIVE, &objective, sizeof objective);
  DWORD old;
  switch (o.kind) {
    case QZ_RECORD_NO_ACCESS: VirtualProtect(page, PAGE, PAGE_NOACCESS, &old); break;
    case QZ_RECORD_GUARD: VirtualProtect(page, PAGE, PAGE_READWRITE | PAGE_GUARD, &old); break;
    case QZ_RECORD_RELEASED: VirtualFree(page, PAGE, MEM_DECOMMIT); break;
    default: break;
  }
  const bool answered = qz::call_obj_finished(page);
  VirtualFree(page, 0, MEM_RELEASE);
  return answered;
}

DWORD WINAPI report_one(LPVOID argument) { return report(*static_cast<Objective*>(argument)) ? 0 : 1; }

// The objective thread: finishes the world's objectives one after another, and now and
// then hands the hook a record it cannot use.
qz::engine_thread objective_thread(0);
std::atomic<int64_t> objectives_reported{0};
std::atomic<int64_t> objective_bad_answers{0};

int kind_of_call(uint64_t n) {
  if (n % 7 == 3) return QZ_RECORD_NULL;
  if (n % 11 == 5) return QZ_RECORD_RELEASED;
  if (n % 13 == 6) return QZ_RECORD_GUARD;
  if (n % 17 == 8) return QZ_RECORD_NO_ACCESS;
  return QZ_RECORD_WHOLE;
}

DWORD WINAPI objective_thread_main(LPVOID) {
  std::string quest, objective;
  for (uint64_t n = 0; objective_thread.running(); ++n) {
    bool has_objective = false;
    if (qz::world_objective(n, &quest, &objective, &has_objective)) {
      const Objective o{quest.c_str(), has_objective && n % 19 != 9 ? objective.c_str() : nullptr, kind_of_call(n)};
      if (!report(o)) objective_bad_answers.fetch_add(1);
      objectives_reported.fetch_add(1);
    }
    objective_thread.pause();
  }
  return 0;
}
}  // namespace

QZ_EXPORT int qz_finish_objective(const char* quest, const char* objective, int kind) {
  Objective o{quest, objective, kind};
  HANDLE thread = CreateThread(nullptr, 0, report_one, &o, 0, nullptr);
  if (!thread) return 1;
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  return static_cast<int>(code);
}

QZ_EXPORT void qz_objectives_start(int interval_ms) { objective_thread.start(interval_ms, objective_thread_main); }

QZ_EXPORT void qz_objectives_stop() { objective_thread.stop(); }

QZ_EXPORT int64_t qz_objectives_reported() { return objectives_reported.load(); }
QZ_EXPORT int64_t qz_objective_bad_answers() { return objective_bad_answers.load(); }
