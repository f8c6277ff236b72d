// Hook installation: the prologue check and the three-attempt installer with its log lines.
#pragma once
#include <cstdint>

#include "core/engine.h"
#include "hook/hook_api.h"

enum prologue_status { PROLOGUE_OK = 0, PROLOGUE_ALREADY_HOOKED = 1, PROLOGUE_MISMATCH = 2 };

prologue_status check_prologue(const void* target, const uint8_t (&expected)[PROLOGUE_SIZE]);
const char* prologue_status_word(prologue_status status);

// The hook calls the installer makes; the shipped plug-in always uses real_hook_layer.
struct HookLayer {
  MH_STATUS(WINAPI* create)(LPVOID target, LPVOID detour, LPVOID* original);
  MH_STATUS(WINAPI* enable)(LPVOID target);
};
extern const HookLayer real_hook_layer;

constexpr int INSTALL_ATTEMPTS = 3;
constexpr DWORD INSTALL_RETRY_PAUSE_MS = 1200;

bool install_hook(void* target, void* detour, void** trampoline, const char* label);
bool install_hook_with(const HookLayer& layer, void* target, void* detour, void** trampoline, const char* label);
