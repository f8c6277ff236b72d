// Hook registry: MinHook's calls over the decoder, trampoline builder, near buffers and thread freezer.
// What the module guarantees is listed in hook_api.h.
#include "hook/hook_api.h"

#include "hook/freeze.h"
#include "hook/near_alloc.h"
#include "hook/relocate.h"
#include "hook/x86_encoding.h"

namespace {
// The plug-in installs three hooks; the rest is headroom for tests and later features. A
// build that hooks thousands of functions sets it higher.
#ifndef MH_MAX_HOOKS
#define MH_MAX_HOOKS 64
#endif
constexpr size_t MAX_HOOKS = MH_MAX_HOOKS;

struct hook_entry {
  uint8_t* target;
  uint8_t* relay;
  uint8_t* trampoline;
  code_map map;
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

// Plain stores of our own: the target may be memcpy, or anything else the patcher calls.
void store_patch(uint8_t* target, const uint8_t (&patch)[PATCH_SIZE]) {
  volatile uint8_t* out = target;
  for (size_t i = 0; i < PATCH_SIZE; ++i) out[i] = patch[i];
}

// Every other thread is held when this runs. Between the first store and the last nothing is
// called, so even a function the patcher itself uses is never entered half-written.
bool write_patch(hook_entry& hook) {
  uint8_t patch[PATCH_SIZE];
  if (!write_jmp_rel32(patch, reinterpret_cast<uintptr_t>(hook.target), reinterpret_cast<uintptr_t>(hook.relay)))
    return false;
  DWORD old = 0;
  if (!VirtualProtect(hook.target, PATCH_SIZE, PAGE_EXECUTE_READWRITE, &old)) return false;
  store_patch(hook.target, patch);
  VirtualProtect(hook.target, PATCH_SIZE, old, &old);
  FlushInstructionCache(GetCurrentProcess(), hook.target, PATCH_SIZE);
  return true;
}
}  // namespace

MH_STATUS WINAPI MH_Initialize(void) {
  registry_guard guard;
  if (initialized) return MH_ERROR_ALREADY_INITIALIZED;
  initialized = true;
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
  hook_entry hook{code, slot, slot + RELAY_SIZE, {}, false};
  if (!build_trampoline(code, readable_from(code), reinterpret_cast<uintptr_t>(code), hook.trampoline,
                        reinterpret_cast<uintptr_t>(hook.trampoline), &hook.map))
    return MH_ERROR_UNSUPPORTED_FUNCTION;
  write_jmp_abs(hook.relay, reinterpret_cast<uintptr_t>(detour));
  FlushInstructionCache(GetCurrentProcess(), slot, SLOT_SIZE);
  near_slot_take(slot);

  hooks[hook_count++] = hook;
  if (original) *original = hook.trampoline;
  return MH_OK;
}

MH_STATUS WINAPI MH_EnableHook(LPVOID target) {
  registry_guard guard;
  if (!initialized) return MH_ERROR_NOT_INITIALIZED;
  hook_entry* hook = find_hook(target);
  if (!hook) return MH_ERROR_NOT_CREATED;
  if (hook->enabled) return MH_ERROR_ENABLED;

  if (!freeze_other_threads(&freeze)) return MH_ERROR_MEMORY_ALLOC;
  const bool written = write_patch(*hook);
  if (written)
    move_instruction_pointers(freeze, reinterpret_cast<uintptr_t>(hook->target),
                              reinterpret_cast<uintptr_t>(hook->trampoline), hook->map);
  thaw_threads(&freeze);
  if (!written) return MH_ERROR_MEMORY_PROTECT;
  hook->enabled = true;
  return MH_OK;
}
