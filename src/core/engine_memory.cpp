// Engine memory reader: the one way the plug-in reads engine objects, texts and Lua strings.
#include "core/engine_memory.h"

#include <windows.h>

#include <atomic>

// The copy routine whose faults are caught. It is written out here, not left to the
// compiler, so that its whole code lies between two labels the fault handler can test
// the faulting instruction against, and so that a fault can resume at a known exit that
// reports failure. It touches no stack and calls nothing, so resuming there is sound.
//   int engine_copy_raw(void* destination, const void* source, size_t size): 1, or 0 after a fault
asm(R"(
  .text
  .p2align 4
  .globl engine_copy_raw
  .def engine_copy_raw; .scl 2; .type 32; .endef
engine_copy_raw:
  cmpq $8, %r8
  jb 2f
1:
  movq (%rdx), %rax
  movq %rax, (%rcx)
  addq $8, %rdx
  addq $8, %rcx
  subq $8, %r8
  cmpq $8, %r8
  jae 1b
2:
  testq %r8, %r8
  jz 4f
3:
  movzbl (%rdx), %eax
  movb %al, (%rcx)
  incq %rdx
  incq %rcx
  decq %r8
  jnz 3b
4:
  movl $1, %eax
  ret
  .globl engine_copy_raw_fault
engine_copy_raw_fault:
  xorl %eax, %eax
  ret
  .globl engine_copy_raw_end
engine_copy_raw_end:
)");

extern "C" int engine_copy_raw(void* destination, const void* source, size_t size);
extern "C" const char engine_copy_raw_fault[];
extern "C" const char engine_copy_raw_end[];

namespace {
std::atomic<bool> fault_handler_installed{false};
INIT_ONCE fault_handler_once = INIT_ONCE_STATIC_INIT;

// A fault raised by the copy routine resumes at its failure exit; every other exception
// goes on to whoever handles it in the game.
LONG CALLBACK copy_fault_handler(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_ACCESS_VIOLATION && code != STATUS_GUARD_PAGE_VIOLATION && code != EXCEPTION_IN_PAGE_ERROR)
    return EXCEPTION_CONTINUE_SEARCH;
  const uintptr_t ip = info->ContextRecord->Rip;
  if (ip < reinterpret_cast<uintptr_t>(&engine_copy_raw) || ip >= reinterpret_cast<uintptr_t>(engine_copy_raw_end))
    return EXCEPTION_CONTINUE_SEARCH;
  info->ContextRecord->Rip = reinterpret_cast<uintptr_t>(engine_copy_raw_fault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

BOOL CALLBACK install_fault_handler(PINIT_ONCE, PVOID, PVOID*) {
  // First in line: a game's crash reporter must not see a fault we expect.
  return AddVectoredExceptionHandler(1, copy_fault_handler) != nullptr;
}

bool ensure_fault_handler() {
  if (fault_handler_installed.load(std::memory_order_acquire)) return true;
  if (!InitOnceExecuteOnce(&fault_handler_once, install_fault_handler, nullptr, nullptr)) return false;
  fault_handler_installed.store(true, std::memory_order_release);
  return true;
}

bool protection_readable(DWORD protect) {
  if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
  constexpr DWORD READ_ANY = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE | PAGE_EXECUTE_READ |
                             PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return (protect & READ_ANY) != 0;
}

// Asks the system about the region holding address; on a readable one the cache takes it.
bool query_readable_region(region_cache& cache, uintptr_t address) {
  MEMORY_BASIC_INFORMATION mbi;
  if (!VirtualQuery(reinterpret_cast<const void*>(address), &mbi, sizeof mbi)) return false;
  if (mbi.State != MEM_COMMIT || !protection_readable(mbi.Protect)) return false;
  cache.begin = reinterpret_cast<uintptr_t>(mbi.BaseAddress);
  cache.end = cache.begin + mbi.RegionSize;
  return true;
}

bool in_cache(const region_cache& cache, uintptr_t address) { return address >= cache.begin && address < cache.end; }
}  // namespace

size_t readable_prefix(region_cache& cache, const void* address, size_t limit) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  const uintptr_t end = begin + limit < begin ? UINTPTR_MAX : begin + limit;
  uintptr_t at = begin;
  while (at < end) {
    if (!in_cache(cache, at) && !query_readable_region(cache, at)) break;
    at = cache.end < end ? cache.end : end;
  }
  return at - begin;
}

bool readable(region_cache& cache, const void* address, size_t size) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  if (begin + size < begin) return false;  // wraps around the address space
  return readable_prefix(cache, address, size) == size;
}

bool readable(const void* address, size_t size) {
  region_cache cache;
  return readable(cache, address, size);
}

bool copy_engine_bytes(void* destination, const void* source, size_t size) {
  if (!ensure_fault_handler()) return false;  // without the handler a fault would end the game
  return engine_copy_raw(destination, source, size) != 0;
}

bool read_engine(region_cache& cache, const void* source, void* destination, size_t size) {
  if (!readable(cache, source, size)) return false;
  if (copy_engine_bytes(destination, source, size)) return true;
  cache = region_cache{};  // the region changed since it was cached
  return false;
}

void guarded_copy(const char* source, char* destination, size_t capacity) {
  if (capacity == 0) return;
  destination[0] = '\0';
  if (!source) return;
  region_cache cache;
  // Reading ahead of the text's end is harmless inside readable memory, and the
  // printable test below cuts the copy where the text ends.
  const size_t available = readable_prefix(cache, source, capacity - 1);
  if (available == 0 || !copy_engine_bytes(destination, source, available)) {
    destination[0] = '\0';
    return;
  }
  size_t length = 0;
  while (length < available && printable(destination[length])) ++length;
  destination[length] = '\0';
}
