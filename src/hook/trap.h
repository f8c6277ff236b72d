// The execute trap: code patched under pages made non-executable, no thread stopped.
//
// While a window is open its pages are PAGE_READWRITE: a thread that tries to run code there
// takes an execute fault, and the module's vectored handler holds it until the window closes
// and the old protection is back; the thread then runs the instruction it faulted on again.
// Safe only where no thread can stand inside the bytes written (one instruction replaced) and
// where neither the patcher nor the fault's way to the handler runs code on those pages.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "hook/hook_limits.h"

// A patch of PATCH_SIZE bytes touches at most two pages; hooks are never removed, so the
// pages ever trapped are at most two per hook.
constexpr size_t MAX_TRAP_PAGES = 2;
constexpr size_t MAX_TRAPPED_PAGES = MAX_TRAP_PAGES * MAX_HOOKS;
// The access-violation information value (ExceptionInformation[0]) of an instruction fetch.
constexpr ULONG_PTR EXECUTE_FAULT = 8;

struct trap_window {
  uintptr_t first_page;
  size_t pages;
  DWORD old_protection[MAX_TRAP_PAGES];
};

// What the trap has done since the process started (the tests read it).
struct trap_totals {
  uint64_t windows;  // windows opened
  uint64_t held;     // faults held until their window closed
  uint64_t rerun;    // faults raised in a window but handled after it closed
};

// Installs the handler first in line and notes the modules the patcher and the handler run
// (this one, ntdll, kernelbase, kernel32). Once per process; false when it cannot.
bool trap_install();
// A thread whose fault the handler claimed goes on at the faulting instruction through a
// stub, its destination kept in a TLS slot of its own from the claim until it has left the
// stub. Where that destination is kept for a thread stopped with this TEB, instruction
// pointer and stack pointer, or null when it has none: a freeze that writes a jump over the
// destination moves it there, as it moves a thread's instruction pointer.
uintptr_t* trap_pending_destination(uintptr_t teb, uintptr_t ip, uintptr_t rsp);
// True when [at, at+size) may be written under the trap: the handler is installed, no page
// of it lies in a module the patcher or the handler runs, and its pages are recorded (so a
// fault raised while they are trapped is still known as ours after the window).
bool trap_allowed(const void* at, size_t size);
// Makes the pages of [at, at+size) non-executable; false (with nothing changed) when their
// protection cannot be changed. Only after trap_allowed, one window at a time.
bool trap_open(const void* at, size_t size, trap_window* window);
// Puts each page's protection back, then lets the held threads go on.
void trap_close(const trap_window& window);
// open, plain stores, flush, close; false (nothing written) when the window cannot open.
bool trap_write(uint8_t* at, const uint8_t* bytes, size_t size);
trap_totals trap_counts();
