// The hook module's public face: MinHook's calls and status values, nothing more.
//
// What the module guarantees:
// 1. An enabled target starts with E9 rel32 to a relay within +-2 GB of it; the relay jumps
//    absolutely (FF 25) to the detour, so the detour may be anywhere. *original is the
//    trampoline: the target's first whole instructions (>= 5 bytes), then a jump back (but see 3).
// 2. In the trampoline, RIP-relative operands point where they did, rel32 calls and jumps
//    are retargeted, rel8 jmp/jcc are widened to rel32 and jrcxz/loop branch onto a rel32 jmp.
// 3. Code that ends (ret, jmp rel8/rel32, indirect jmp) before 5 bytes is hooked when the
//    rest of the 5 bytes is padding: int3, a nop of any length (the last one may run past
//    the 5 bytes) or zero bytes. Its trampoline is the code alone, with no jump back.
//    int3 within the code is copied like any instruction.
// 4. MH_ERROR_UNSUPPORTED_FUNCTION, with nothing patched, when the patched bytes cannot move:
//    the code ends before 5 bytes and real code follows within them, a copied branch lands
//    inside the patched bytes, a branch within LOOKAHEAD_BYTES after them (up to the first
//    ret or int3) lands back inside them, or a rewritten displacement no longer fits in 32 bits.
// 5. MinHook's statuses, each failure its own: NOT_INITIALIZED, ALREADY_INITIALIZED,
//    ALREADY_CREATED (still filling *original), ENABLED, NOT_CREATED, NOT_EXECUTABLE (target
//    or detour not committed PAGE_EXECUTE*), MEMORY_ALLOC (no near memory, a full table, or
//    the other threads could not all be held: no way to walk them, more than the record
//    holds, or a live one whose context cannot be read), MEMORY_PROTECT. *original is set
//    at creation, before enabling.
// 6. Enabling holds every other thread (threads started meanwhile too) before writing: a
//    thread counts as held once its context has been read, as SuspendThread only asks it to
//    stop. One that has ended is passed over. Threads whose instruction pointer sits inside
//    the patched bytes are moved to their place in the trampoline, and the instruction
//    cache is flushed.
// 7. The patch is written through VirtualProtect, with plain stores, and the old protection
//    is put back. Nothing is called while it is half-written, so any function, those the
//    patcher itself calls included (memcpy, VirtualProtect, SuspendThread, ...), can be hooked.
#pragma once
#include <windows.h>

enum MH_STATUS {
  MH_UNKNOWN = -1,
  MH_OK = 0,
  MH_ERROR_ALREADY_INITIALIZED,
  MH_ERROR_NOT_INITIALIZED,
  MH_ERROR_ALREADY_CREATED,
  MH_ERROR_NOT_CREATED,
  MH_ERROR_ENABLED,
  MH_ERROR_DISABLED,
  MH_ERROR_NOT_EXECUTABLE,
  MH_ERROR_UNSUPPORTED_FUNCTION,
  MH_ERROR_MEMORY_ALLOC,
  MH_ERROR_MEMORY_PROTECT,
  MH_ERROR_MODULE_NOT_FOUND,
  MH_ERROR_FUNCTION_NOT_FOUND,
};

// A failure's name as spelled above without "MH_ERROR_"; "ERROR" for MH_OK and any other value.
inline const char* mh_status_short_name(MH_STATUS status) {
  switch (status) {
    case MH_ERROR_ALREADY_INITIALIZED: return "ALREADY_INITIALIZED";
    case MH_ERROR_NOT_INITIALIZED: return "NOT_INITIALIZED";
    case MH_ERROR_ALREADY_CREATED: return "ALREADY_CREATED";
    case MH_ERROR_NOT_CREATED: return "NOT_CREATED";
    case MH_ERROR_ENABLED: return "ENABLED";
    case MH_ERROR_DISABLED: return "DISABLED";
    case MH_ERROR_NOT_EXECUTABLE: return "NOT_EXECUTABLE";
    case MH_ERROR_UNSUPPORTED_FUNCTION: return "UNSUPPORTED_FUNCTION";
    case MH_ERROR_MEMORY_ALLOC: return "MEMORY_ALLOC";
    case MH_ERROR_MEMORY_PROTECT: return "MEMORY_PROTECT";
    case MH_ERROR_MODULE_NOT_FOUND: return "MODULE_NOT_FOUND";
    case MH_ERROR_FUNCTION_NOT_FOUND: return "FUNCTION_NOT_FOUND";
    default: return "ERROR";
  }
}

// The plug-in's export table holds these three and nothing else.
#define MH_API extern "C" __declspec(dllexport)

MH_API MH_STATUS WINAPI MH_Initialize(void);
MH_API MH_STATUS WINAPI MH_CreateHook(LPVOID target, LPVOID detour, LPVOID* original);
MH_API MH_STATUS WINAPI MH_EnableHook(LPVOID target);
