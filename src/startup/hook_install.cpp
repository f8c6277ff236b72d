// Hook installation: the prologue check and the three-attempt installer with its log lines.
#include "startup/hook_install.h"

#include <cstring>

#include "core/engine_memory.h"
#include "core/log.h"

const HookLayer real_hook_layer = {MH_CreateHook, MH_EnableHook};

prologue_status check_prologue(const void* target, const uint8_t (&expected)[PROLOGUE_SIZE]) {
  uint8_t bytes[sizeof expected];
  region_cache cache;
  if (!read_engine(cache, target, bytes, sizeof bytes)) return PROLOGUE_MISMATCH;
  if (memcmp(bytes, expected, sizeof expected) == 0) return PROLOGUE_OK;
  // E9 jmp rel32, EB jmp rel8, FF the indirect jump/call group: someone patched it first.
  if (bytes[0] == 0xE9 || bytes[0] == 0xEB || bytes[0] == 0xFF) return PROLOGUE_ALREADY_HOOKED;
  return PROLOGUE_MISMATCH;
}

const char* prologue_status_word(prologue_status status) {
  switch (status) {
    case PROLOGUE_OK: return "ok";
    case PROLOGUE_ALREADY_HOOKED: return "already-hooked";
    default: return "MISMATCH";
  }
}

bool install_hook_with(const HookLayer& layer, void* target, void* detour, void** trampoline, const char* label) {
  for (int attempt = 0; attempt < INSTALL_ATTEMPTS; ++attempt) {
    const MH_STATUS created = layer.create(target, detour, trampoline);
    // ALREADY_CREATED: an earlier attempt created it and then failed to enable it.
    if (created == MH_OK || created == MH_ERROR_ALREADY_CREATED) {
      const MH_STATUS enabled = layer.enable(target);
      if (enabled == MH_OK || enabled == MH_ERROR_ENABLED) {
        log_write("hook %s ok", label);
        return true;
      }
      log_write("hook %s enable failed: %s", label, mh_status_short_name(enabled));
    } else {
      log_write("hook %s create failed: %s%s", label, mh_status_short_name(created),
                created == MH_ERROR_UNSUPPORTED_FUNCTION ? " (another dinput8 ASI mod probably hooked it first)" : "");
    }
    Sleep(INSTALL_RETRY_PAUSE_MS);
  }
  return false;
}

bool install_hook(void* target, void* detour, void** trampoline, const char* label) {
  return install_hook_with(real_hook_layer, target, detour, trampoline, label);
}
