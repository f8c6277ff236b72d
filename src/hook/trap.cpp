// The execute trap: the vectored handler that holds threads at pages being patched.
//
// The handler takes no lock and allocates nothing: a held thread may have faulted while it
// held any lock, the heap's included. It calls only kernel32, kernelbase and ntdll, and the
// patcher inside a window only those and this module's own code: pages of these modules (and
// the resume stub's) are never trapped, so neither can fault on a page it is waiting for.
#include "hook/trap.h"

#include <intrin.h>

#include <atomic>

#include "hook/x86_encoding.h"

namespace {
constexpr uintptr_t PAGE_BYTES = 0x1000;  // x86-64 Windows protects in 4 KB pages
// This module, ntdll, kernelbase, kernel32, and the page of the resume stub.
constexpr size_t PATCHER_MODULES = 5;
// The TEB's TlsSlots on x86-64 (Windows and Wine alike): 64 slots, the first TlsAlloc indexes.
constexpr uintptr_t TEB_TLS_SLOTS = 0x1480;
constexpr DWORD TEB_TLS_SLOT_COUNT = 64;

// The resume stub takes the destination from the thread's own TLS slot and clears it, using
// no register and no flag: push qword gs:[slot]; mov qword gs:[slot], 0; ret.
constexpr uint8_t STUB_PUSH[] = {0x65, 0xFF, 0x34, 0x25};               // then disp32
constexpr uint8_t STUB_CLEAR[] = {0x65, 0x48, 0xC7, 0x04, 0x25};        // then disp32, imm32 0
constexpr size_t STUB_PUSH_SIZE = sizeof STUB_PUSH + 4;
constexpr size_t STUB_CLEAR_SIZE = sizeof STUB_CLEAR + 8;

struct module_range {
  uintptr_t begin;
  uintptr_t end;
};

struct trap_state {
  PVOID handler;  // null: not installed, so every patch freezes instead
  module_range patcher_code[PATCHER_MODULES];
  uintptr_t slot_offset;  // of the TLS slot that holds a let-go thread's destination, from gs
  uint8_t* resume_stub;
  // The open window: its first page, plus 1 when it spans a second page; 0 when none is open.
  // Written by the patcher (under the registry lock), read by the handler on any thread.
  std::atomic<uintptr_t> open;
  std::atomic<DWORD> patcher;  // the thread that opened the window
  // Every page ever trapped, appended by the patcher and published by the count, so a fault
  // raised inside a window and handled after it closed is still known as ours.
  std::atomic<uintptr_t> pages[MAX_TRAPPED_PAGES];
  std::atomic<size_t> page_count;
  std::atomic<uint64_t> windows, held, rerun;
};

trap_state state;

uintptr_t page_of(uintptr_t address) { return address & ~(PAGE_BYTES - 1); }

bool covers(uintptr_t open, uintptr_t page) {
  const uintptr_t first = page_of(open);
  return open && page >= first && page <= first + (open & 1) * PAGE_BYTES;
}

bool recorded(uintptr_t page) {
  const size_t count = state.page_count.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i)
    if (state.pages[i].load(std::memory_order_relaxed) == page) return true;
  return false;
}

bool executable(uintptr_t page) {
  MEMORY_BASIC_INFORMATION mbi;
  if (!VirtualQuery(reinterpret_cast<void*>(page), &mbi, sizeof mbi)) return false;
  constexpr DWORD EXECUTE_ANY = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return mbi.State == MEM_COMMIT && (mbi.Protect & EXECUTE_ANY) && !(mbi.Protect & (PAGE_GUARD | PAGE_NOACCESS));
}

// A claimed fault goes on through the resume stub, its destination kept in the thread's own
// TLS slot from the moment it is claimed: a freeze that writes a jump over that destination
// meanwhile (the thread held here, or let go but not yet past the stub) can find and move it.
LONG resume(CONTEXT* context) {
  context->Rip = reinterpret_cast<uintptr_t>(state.resume_stub);
  return EXCEPTION_CONTINUE_EXECUTION;
}

LONG CALLBACK on_fault(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
  if (record.ExceptionCode != STATUS_ACCESS_VIOLATION || record.NumberParameters < 2 ||
      record.ExceptionInformation[0] != EXECUTE_FAULT)
    return EXCEPTION_CONTINUE_SEARCH;
  const uintptr_t page = page_of(record.ExceptionInformation[1]);
  if (covers(state.open.load(std::memory_order_acquire), page)) {
    // The patcher never runs code on its window's pages; if it did, it would wait for itself.
    if (GetCurrentThreadId() == state.patcher.load(std::memory_order_relaxed)) return EXCEPTION_CONTINUE_SEARCH;
    __writegsqword(state.slot_offset, fault->ContextRecord->Rip);
    state.held.fetch_add(1, std::memory_order_relaxed);
    while (covers(state.open.load(std::memory_order_acquire), page)) SwitchToThread();
    return resume(fault->ContextRecord);  // the page runs again, and at the target the new jump
  }
  // Raised while the page was trapped, handled after: the fetch that failed would work now.
  if (recorded(page) && executable(page)) {
    __writegsqword(state.slot_offset, fault->ContextRecord->Rip);
    state.rerun.fetch_add(1, std::memory_order_relaxed);
    return resume(fault->ContextRecord);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

module_range range_of(HMODULE module) {
  if (!module) return {};
  const auto base = reinterpret_cast<uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return {base, base + nt->OptionalHeader.SizeOfImage};
}

// One page of its own, read-execute, holding only the stub.
uint8_t* build_resume_stub(uintptr_t slot_offset) {
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, PAGE_BYTES, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!page) return nullptr;
  uint8_t* at = page;
  for (uint8_t b : STUB_PUSH) *at++ = b;
  put_le(at, slot_offset, 4);
  at += 4;
  for (uint8_t b : STUB_CLEAR) *at++ = b;
  put_le(at, slot_offset, 4);
  put_le(at + 4, 0, 4);
  at += 8;
  *at = 0xC3;
  DWORD old;
  if (!VirtualProtect(page, PAGE_BYTES, PAGE_EXECUTE_READ, &old)) return nullptr;
  FlushInstructionCache(GetCurrentProcess(), page, PAGE_BYTES);
  return page;
}

bool record(uintptr_t page) {
  if (recorded(page)) return true;
  const size_t count = state.page_count.load(std::memory_order_relaxed);
  if (count == MAX_TRAPPED_PAGES) return false;
  state.pages[count].store(page, std::memory_order_relaxed);
  state.page_count.store(count + 1, std::memory_order_release);
  return true;
}

void restore(const trap_window& window, size_t pages) {
  for (size_t i = 0; i < pages; ++i) {
    DWORD ignored;
    VirtualProtect(reinterpret_cast<void*>(window.first_page + i * PAGE_BYTES), PAGE_BYTES,
                   window.old_protection[i], &ignored);
  }
}
}  // namespace

bool trap_install() {
  if (state.handler) return true;
  HMODULE own = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&on_fault), &own))
    return false;
  // Never freed: the handler and the stub use it for as long as the process runs.
  const DWORD slot = TlsAlloc();
  if (slot == TLS_OUT_OF_INDEXES) return false;
  if (slot >= TEB_TLS_SLOT_COUNT) {
    TlsFree(slot);
    return false;
  }
  state.slot_offset = TEB_TLS_SLOTS + slot * sizeof(void*);
  state.resume_stub = build_resume_stub(state.slot_offset);
  if (!state.resume_stub) return false;
  const HMODULE patcher_modules[] = {own, GetModuleHandleA("ntdll.dll"), GetModuleHandleA("kernelbase.dll"),
                                     GetModuleHandleA("kernel32.dll")};
  for (size_t i = 0; i < PATCHER_MODULES - 1; ++i) state.patcher_code[i] = range_of(patcher_modules[i]);
  const auto stub = reinterpret_cast<uintptr_t>(state.resume_stub);
  state.patcher_code[PATCHER_MODULES - 1] = {stub, stub + PAGE_BYTES};
  state.handler = AddVectoredExceptionHandler(1, on_fault);
  return state.handler != nullptr;
}

uintptr_t* trap_pending_destination(uintptr_t teb, uintptr_t ip, uintptr_t rsp) {
  if (!state.handler) return nullptr;
  const auto stub = reinterpret_cast<uintptr_t>(state.resume_stub);
  // Past the push, the destination is on the stack until the ret takes it.
  if (ip == stub + STUB_PUSH_SIZE || ip == stub + STUB_PUSH_SIZE + STUB_CLEAR_SIZE)
    return reinterpret_cast<uintptr_t*>(rsp);
  if (!teb) return nullptr;
  auto* slot = reinterpret_cast<uintptr_t*>(teb + state.slot_offset);
  return *slot ? slot : nullptr;
}

bool trap_allowed(const void* at, size_t size) {
  if (!state.handler || size == 0) return false;
  const uintptr_t first = page_of(reinterpret_cast<uintptr_t>(at));
  const uintptr_t end = page_of(reinterpret_cast<uintptr_t>(at) + size - 1) + PAGE_BYTES;
  if (end - first > MAX_TRAP_PAGES * PAGE_BYTES) return false;
  for (const module_range& module : state.patcher_code)
    if (first < module.end && module.begin < end) return false;
  return record(first) && record(end - PAGE_BYTES);
}

bool trap_open(const void* at, size_t size, trap_window* window) {
  const uintptr_t first = page_of(reinterpret_cast<uintptr_t>(at));
  window->first_page = first;
  window->pages = (page_of(reinterpret_cast<uintptr_t>(at) + size - 1) - first) / PAGE_BYTES + 1;
  state.patcher.store(GetCurrentThreadId(), std::memory_order_relaxed);
  // Open before the protection changes: every fault there then finds the window.
  state.open.store(first | (window->pages - 1), std::memory_order_release);
  for (size_t i = 0; i < window->pages; ++i) {
    if (!VirtualProtect(reinterpret_cast<void*>(first + i * PAGE_BYTES), PAGE_BYTES, PAGE_READWRITE,
                        &window->old_protection[i])) {
      restore(*window, i);
      state.open.store(0, std::memory_order_release);
      return false;
    }
  }
  state.windows.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void trap_close(const trap_window& window) {
  // Protection first: a thread let go before it would fault again outside any window.
  restore(window, window.pages);
  state.open.store(0, std::memory_order_release);
  state.patcher.store(0, std::memory_order_relaxed);
}

bool trap_write(uint8_t* at, const uint8_t* bytes, size_t size) {
  trap_window window;
  if (!trap_open(at, size, &window)) return false;
  // No thread runs these bytes now, so the order of the stores does not matter; the held
  // threads return through the fault, which serializes, and fetch the whole jump.
  store_bytes(at, bytes, size);
  FlushInstructionCache(GetCurrentProcess(), at, size);
  trap_close(window);
  return true;
}

trap_totals trap_counts() {
  return {state.windows.load(), state.held.load(), state.rerun.load()};
}
