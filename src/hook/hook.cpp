// Hook registry: MinHook's calls over the decoder, trampoline builder, near buffers, execute
// trap and thread freezer. What the module guarantees is listed in hook_api.h.
#include "hook/hook_api.h"

#include "hook/freeze.h"
#include "hook/hook_limits.h"
#include "hook/near_alloc.h"
#include "hook/relocate.h"
#include "hook/trap.h"
#include "hook/x86_encoding.h"

namespace {
struct hook_entry {
  uint8_t* target;
  uint8_t* relay;
  uint8_t* trampoline;
  code_map map;
  uint8_t original[PATCH_SIZE];  // the target's bytes the jump replaces, put back on disabling
  bool enabled;
};

SRWLOCK registry_lock = SRWLOCK_INIT;
bool initialized;
hook_entry hooks[MAX_HOOKS];
size_t hook_count;
thread_freeze freeze;  // static: too large for a thread's stack

struct registry_guard {
  registry_guard() { AcquireSRWLockExclusive(&registry_lock); }
  ~registry_guard() { ReleaseSRWLockExclusive(&registry_lock); }
};

hook_entry* find_hook(const void* target) {
  for (size_t i = 0; i < hook_count; ++i)
    if (hooks[i].target == target) return &hooks[i];
  return nullptr;
}

// The created hook for target, with the lock held; otherwise the status that says why not.
MH_STATUS find_created(const void* target, hook_entry** hook) {
  if (!initialized) return MH_ERROR_NOT_INITIALIZED;
  *hook = find_hook(target);
  return *hook ? MH_OK : MH_ERROR_NOT_CREATED;
}

bool is_executable(const void* address) {
  MEMORY_BASIC_INFORMATION mbi;
  if (!address || !VirtualQuery(address, &mbi, sizeof mbi)) return false;
  constexpr DWORD EXECUTE_ANY = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return mbi.State == MEM_COMMIT && (mbi.Protect & EXECUTE_ANY) && !(mbi.Protect & (PAGE_GUARD | PAGE_NOACCESS));
}

// Bytes readable from address to the end of its region, capped at what relocation reads.
size_t readable_from(const uint8_t* address) {
  MEMORY_BASIC_INFORMATION mbi;
  if (!VirtualQuery(address, &mbi, sizeof mbi)) return 0;
  const size_t left = static_cast<const uint8_t*>(mbi.BaseAddress) + mbi.RegionSize - address;
  const size_t wanted = PATCH_SIZE + 15 + LOOKAHEAD_BYTES;
  return left < wanted ? left : wanted;
}

// Every other thread is held when this runs. Between the first store and the last nothing is
// called, so even a function the patcher itself uses is never entered half-written.
bool write_frozen(uint8_t* target, const uint8_t* bytes) {
  DWORD old = 0;
  if (!VirtualProtect(target, PATCH_SIZE, PAGE_EXECUTE_READWRITE, &old)) return false;
  store_bytes(target, bytes, PATCH_SIZE);
  VirtualProtect(target, PATCH_SIZE, old, &old);
  FlushInstructionCache(GetCurrentProcess(), target, PATCH_SIZE);
  return true;
}

// Writes PATCH_SIZE bytes over the target. When the bytes there now are one instruction no
// thread can stand inside them, so the execute trap writes them with no thread stopped.
// Otherwise, or where the trap cannot be safe, every other thread is frozen, and those
// inside the replaced instructions are moved by `move_by` when one is given.
MH_STATUS overwrite(const hook_entry& hook, const uint8_t* bytes, bool one_instruction_there, const code_map* move_by) {
  if (one_instruction_there && trap_allowed(hook.target, PATCH_SIZE))
    return trap_write(hook.target, bytes, PATCH_SIZE) ? MH_OK : MH_ERROR_MEMORY_PROTECT;
  if (!freeze_other_threads(&freeze)) return MH_ERROR_MEMORY_ALLOC;
  const bool written = write_frozen(hook.target, bytes);
  if (written && move_by)
    move_instruction_pointers(freeze, reinterpret_cast<uintptr_t>(hook.target),
                              reinterpret_cast<uintptr_t>(hook.trampoline), *move_by);
  thaw_threads(&freeze);
  return written ? MH_OK : MH_ERROR_MEMORY_PROTECT;
}
}  // namespace

MH_STATUS WINAPI MH_Initialize(void) {
  registry_guard guard;
  if (initialized) return MH_ERROR_ALREADY_INITIALIZED;
  initialized = true;
  trap_install();  // without the handler every patch freezes
  return MH_OK;
}

MH_STATUS WINAPI MH_CreateHook(LPVOID target, LPVOID detour, LPVOID* original) {
  registry_guard guard;
  if (!initialized) return MH_ERROR_NOT_INITIALIZED;
  if (!is_executable(target) || !is_executable(detour)) return MH_ERROR_NOT_EXECUTABLE;
  if (hook_entry* existing = find_hook(target)) {
    if (original) *original = existing->trampoline;
    return MH_ERROR_ALREADY_CREATED;
  }
  if (hook_count == MAX_HOOKS) return MH_ERROR_MEMORY_ALLOC;

  auto* code = static_cast<uint8_t*>(target);
  uint8_t* slot = near_slot_find(reinterpret_cast<uintptr_t>(code));
  if (!slot) return MH_ERROR_MEMORY_ALLOC;
  hook_entry hook{code, slot, slot + RELAY_SIZE, {}, {}, false};
  if (!build_trampoline(code, readable_from(code), reinterpret_cast<uintptr_t>(code), hook.trampoline,
                        reinterpret_cast<uintptr_t>(hook.trampoline), &hook.map))
    return MH_ERROR_UNSUPPORTED_FUNCTION;
  for (size_t i = 0; i < PATCH_SIZE; ++i) hook.original[i] = code[i];
  write_jmp_abs(hook.relay, reinterpret_cast<uintptr_t>(detour));
  FlushInstructionCache(GetCurrentProcess(), slot, SLOT_SIZE);
  near_slot_take(slot);

  hooks[hook_count++] = hook;
  if (original) *original = hook.trampoline;
  return MH_OK;
}

MH_STATUS WINAPI MH_EnableHook(LPVOID target) {
  registry_guard guard;
  hook_entry* hook = nullptr;
  if (const MH_STATUS found = find_created(target, &hook); found != MH_OK) return found;
  if (hook->enabled) return MH_ERROR_ENABLED;

  uint8_t jump[PATCH_SIZE];
  if (!write_jmp_rel32(jump, reinterpret_cast<uintptr_t>(hook->target), reinterpret_cast<uintptr_t>(hook->relay)))
    return MH_ERROR_MEMORY_PROTECT;
  const MH_STATUS status = overwrite(*hook, jump, hook->map.count == 1, &hook->map);
  if (status == MH_OK) hook->enabled = true;
  return status;
}

MH_STATUS WINAPI MH_DisableHook(LPVOID target) {
  registry_guard guard;
  hook_entry* hook = nullptr;
  if (const MH_STATUS found = find_created(target, &hook); found != MH_OK) return found;
  if (!hook->enabled) return MH_ERROR_DISABLED;
  // The jump there now is one instruction; a thread in the trampoline finishes there.
  const MH_STATUS status = overwrite(*hook, hook->original, true, nullptr);
  if (status == MH_OK) hook->enabled = false;
  return status;
}
